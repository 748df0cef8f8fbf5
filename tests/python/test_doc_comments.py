"""The build step that turns the /// comments of the headers into docstring features: which name
each comment lands on, and the comments it refuses."""
import importlib.util
import textwrap

import pytest


@pytest.fixture(scope="module")
def doc_comments(source_dir):
    source = importlib.util.spec_from_file_location("movrane_doc_comments", source_dir / "bindings" / "doc_comments.py")
    module = importlib.util.module_from_spec(source)
    source.loader.exec_module(module)
    return module


def _features(doc_comments, tmp_path, header):
    path = tmp_path / "sample.h"
    path.write_text(textwrap.dedent(header))
    return [(name, text) for name, text, _ in doc_comments.doc_features(path)]


# (header, the (feature name, text) pairs it gives)
FEATURE_CASES = [
    ("""\
     /// A free function
     /// over two lines.
     int twice(int x);
     """, [("twice", "A free function over two lines.")]),
    ("""\
     /// The class.
     class Box : public Shape {
     public:
         /// A new box.
         Box();
         Box(const Box& other);
         /// Its height, in floor units.
         double GetHeight() const { return m_height; }
         /// The field.
         double m_height = 0;
         std::vector<int> m_list{};
         /// A member with braces.
         std::vector<int> items{};
     };
     /// After the class: no scope.
     void after();
     """, [("Box", "The class."), ("Box::Box", "A new box."), ("Box::GetHeight", "Its height, in floor units."),
           ("Box::m_height", "The field."), ("Box::items", "A member with braces."), ("after", "After the class: no scope.")]),
    # a declaration over several lines, and a body whose braces must not close the class
    ("""\
     struct Rec {
         void Body() {
             if (true) {
             }
         }
         /// Long: its name is on the second line.
         std::tuple<std::optional<t_vec>, double>
             GetQE(double a, double b) const;
     };
     """, [("Rec::GetQE", "Long: its name is on the second line.")]),
    ("""\
     namespace geo {
     /// In a namespace.
     int f();
     }
     int g();
     """, [("geo::f", "In a namespace.")]),
    # quotes and backslashes pass unchanged; an empty line starts a new one
    ("""\
     /// The key, e.g. "height", or a\\b.
     ///
     /// Second line.
     int key();
     """, [("key", 'The key, e.g. "height", or a\\b.\nSecond line.')]),
    ("""\
     // A plain comment is no docstring.
     int plain();
     """, []),
]


@pytest.mark.parametrize("header, expected", FEATURE_CASES)
def test_each_comment_lands_on_the_declaration_below_it(doc_comments, tmp_path, header, expected):
    assert _features(doc_comments, tmp_path, header) == expected


REFUSED_CASES = [
    "/// Detached by a blank line.\n\nint f();\n",
    "/// Detached by a plain comment.\n// why\nint f();\n",
    "/// Above a preprocessor line.\n#ifndef SWIG\nint f();\n#endif\n",
    "int f();\n/// At the end, above nothing.\n",
]


@pytest.mark.parametrize("header", REFUSED_CASES)
def test_a_comment_that_is_not_directly_above_a_declaration_is_refused(doc_comments, tmp_path, header):
    with pytest.raises(doc_comments.DocError):
        _features(doc_comments, tmp_path, header)


def test_a_name_described_twice_fails_the_build(doc_comments, tmp_path):
    (tmp_path / "twice.h").write_text("class A {\n    /// One.\n    void F();\n    /// Two.\n    void F(int);\n};\n")
    (tmp_path / "entry.i").write_text('%include "twice.h"\n')
    out = tmp_path / "docs.i"
    assert doc_comments.main(["--root", str(tmp_path), "-o", str(out), str(tmp_path / "entry.i")]) == 1


def test_the_interface_gets_one_feature_per_comment_and_the_build_its_dependencies(doc_comments, tmp_path):
    (tmp_path / "sub").mkdir()
    (tmp_path / "sub" / "a.h").write_text('/// Says "hi".\nint hi();\n')
    (tmp_path / "b.h").write_text("/// Bee.\nint bee();\n")
    (tmp_path / "part.i").write_text('%include "sub/a.h"\n%include <std_string.i>\n%include "made_by_build.i"\n')
    (tmp_path / "entry.i").write_text('%include "part.i"\n%include "b.h"\n')
    out, dep = tmp_path / "docs.i", tmp_path / "docs.d"
    assert doc_comments.main(["--root", str(tmp_path), "--depfile", str(dep), "-o", str(out),
                              str(tmp_path / "entry.i")]) == 0
    features = [line for line in out.read_text().splitlines() if line.startswith("%feature")]
    assert features == ['%feature("docstring") hi "Says \\"hi\\".";', '%feature("docstring") bee "Bee.";']
    target, deps = dep.read_text().split(":", 1)
    assert target == str(out)
    assert sorted(deps.split()) == sorted(str((tmp_path / p).resolve()) for p in
                                          ("entry.i", "part.i", "sub/a.h", "b.h"))
