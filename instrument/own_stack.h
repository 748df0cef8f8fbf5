// Runs the recursive readers of instrument files on a stack of known size, so that loading does
// not depend on the stack of the thread that asks for it (a script's thread may have 64 KB).
#pragma once

#include <cstddef>
#include <functional>

// Enough for the deepest input that the readers accept: documents nested g_max_xml_depth
// elements deep, expressions nested ExprParser::MAX_NESTING levels and syntax trees
// ExprParser::MAX_TREE_DEPTH high, also in the sanitizer builds, whose frames are larger.
inline constexpr std::size_t g_reader_stack_size = std::size_t(8) << 20;

// Runs work on a new thread with a stack of stack_size bytes (g_reader_stack_size for the
// readers) and waits for it to end; an exception that work throws is thrown again here. A thread
// that cannot be started is thrown as std::system_error.
void run_with_stack(std::size_t stack_size, const std::function<void()>& work);
