// Sampling-based planners on a configuration-space image, for the path comparison.
//
// The state space is the image plane in pixel coordinates (x along a4, y along a2); a state is
// valid when it lies in the image and its pixel is free (byte 0). Motions are checked at
// least every --resolution pixels. Planners:
//   rrtconnect  RRT-Connect, then the path simplifier (both inside the query time);
//   prmstar     PRM*, roadmap of --roadmap-milestones built once before the queries (at most
//               --roadmap-time seconds), kept across them (clearQuery);
//   bitstar     BIT*, stopping at its first solution.
// Each writes OUT_DIR/<planner>.paths, one query a line: "index ok seconds n x0 y0 ...", and
// OUT_DIR/<planner>.setup.json with the time spent before the first query.
//
// The time limit is a deadline the planner compares with the clock at each of its own checks
// ("none": no limit). Not solve(seconds): from one second up that starts a thread per query to
// watch the clock, and on the benchmark machine such a thread started about 4 ms late while the
// solve kept its core busy, the join waiting for it: a floor of 4 ms under queries that take
// 0.01 to 0.3 ms.
//
// Usage: ompl_compare IMAGE.pgm PAIRS OUT_DIR [--planners a,b,c] [--time-limit s|none]
//                     [--resolution px] [--roadmap-milestones n] [--roadmap-time s] [--seed n]
#include <ompl/base/objectives/PathLengthOptimizationObjective.h>
#include <ompl/base/spaces/RealVectorStateSpace.h>
#include <ompl/geometric/SimpleSetup.h>
#include <ompl/geometric/planners/informedtrees/BITstar.h>
#include <ompl/geometric/planners/prm/PRMstar.h>
#include <ompl/geometric/planners/rrt/RRTConnect.h>
#include <ompl/util/Console.h>
#include <ompl/util/RandomNumbers.h>

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <limits>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace ob = ompl::base;
namespace og = ompl::geometric;

namespace {

struct Image {
    std::size_t width = 0, height = 0;
    std::vector<std::uint8_t> pixels;

    // the pixel (i, j) covers [i, i + 1) x [j, j + 1); outside the image is obstacle
    bool free(double x, double y) const {
        if (!(x >= 0. && y >= 0. && x < double(width) && y < double(height)))
            return false;
        return pixels[std::size_t(y) * width + std::size_t(x)] == 0;
    }
};

Image read_pgm(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::string magic;
    Image img;
    int maxval = 0;
    in >> magic >> img.width >> img.height >> maxval;
    if (!in || magic != "P5" || maxval != 255)
        throw std::runtime_error("not a binary 8-bit PGM: " + path);
    in.get();  // the one blank after the header
    img.pixels.resize(img.width * img.height);
    in.read(reinterpret_cast<char*>(img.pixels.data()), std::streamsize(img.pixels.size()));
    if (!in)
        throw std::runtime_error("truncated PGM: " + path);
    return img;
}

struct Pair {
    double xi, yi, xf, yf;
};

std::vector<Pair> read_pairs(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        throw std::runtime_error("cannot read " + path);
    std::vector<Pair> pairs;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream ls(line);
        std::string kind;
        Pair p{};
        if (ls >> kind >> p.xi >> p.yi >> p.xf >> p.yf)
            pairs.push_back(p);
    }
    return pairs;
}

class ImageValidity : public ob::StateValidityChecker {
public:
    ImageValidity(const ob::SpaceInformationPtr& si, const Image& img) : ob::StateValidityChecker(si), m_img(img) {}

    bool isValid(const ob::State* state) const override {
        const double* v = state->as<ob::RealVectorStateSpace::StateType>()->values;
        return m_img.free(v[0], v[1]);
    }

private:
    const Image& m_img;
};

struct Result {
    bool ok = false;
    double seconds = 0;
    std::vector<std::pair<double, double>> points;
};

struct Options {
    std::vector<std::string> planners{"rrtconnect", "prmstar", "bitstar"};
    double time_limit = 1.;  // seconds, infinite for none
    double resolution = 0.5;
    unsigned long roadmap_milestones = 20000;
    double roadmap_time = 20.;
    std::uint32_t seed = 20261222;
};

std::vector<std::string> split(const std::string& s, char sep) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string tok; std::getline(in, tok, sep);)
        if (!tok.empty())
            out.push_back(tok);
    return out;
}

og::SimpleSetupPtr make_setup(const Image& img, double resolution_px) {
    auto space = std::make_shared<ob::RealVectorStateSpace>(2);
    ob::RealVectorBounds bounds(2);
    bounds.setLow(0, 0.);
    bounds.setHigh(0, double(img.width));
    bounds.setLow(1, 0.);
    bounds.setHigh(1, double(img.height));
    space->setBounds(bounds);

    auto ss = std::make_shared<og::SimpleSetup>(space);
    const auto si = ss->getSpaceInformation();
    ss->setStateValidityChecker(std::make_shared<ImageValidity>(si, img));
    // the resolution is a fraction of the space's extent
    si->setStateValidityCheckingResolution(resolution_px / space->getMaximumExtent());

    // any solution meets the objective: the planners stop at their first one
    auto objective = std::make_shared<ob::PathLengthOptimizationObjective>(si);
    objective->setCostThreshold(ob::Cost(std::numeric_limits<double>::infinity()));
    ss->setOptimizationObjective(objective);
    return ss;
}

ob::PlannerTerminationCondition query_limit(const Options& opt) {
    if (std::isinf(opt.time_limit))
        return ob::plannerNonTerminatingCondition();
    return ob::timedPlannerTerminationCondition(opt.time_limit);
}

void set_query(og::SimpleSetup& ss, const Pair& p) {
    ob::ScopedState<> start(ss.getStateSpace()), goal(ss.getStateSpace());
    start[0] = p.xi;
    start[1] = p.yi;
    goal[0] = p.xf;
    goal[1] = p.yf;
    ss.setStartAndGoalStates(start, goal);
}

Result collect(og::SimpleSetup& ss, double seconds) {
    Result r;
    r.seconds = seconds;
    r.ok = ss.haveExactSolutionPath();
    if (r.ok) {
        const auto& path = ss.getSolutionPath();
        for (std::size_t i = 0; i < path.getStateCount(); ++i) {
            const double* v = path.getState(i)->as<ob::RealVectorStateSpace::StateType>()->values;
            r.points.emplace_back(v[0], v[1]);
        }
    }
    return r;
}

using t_clock = std::chrono::steady_clock;

double since(t_clock::time_point t0) { return std::chrono::duration<double>(t_clock::now() - t0).count(); }

void write_setup(const std::string& path, double seconds) {
    std::ofstream out(path);
    out.precision(9);
    out << "{\"setup_s\": " << seconds << "}\n";
}

void write_results(const std::string& path, const std::vector<Result>& results) {
    std::ofstream out(path);
    out.precision(17);
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& r = results[i];
        out << i << ' ' << int(r.ok) << ' ' << r.seconds << ' ' << r.points.size();
        for (const auto& [x, y] : r.points)
            out << ' ' << x << ' ' << y;
        out << '\n';
    }
}

std::vector<Result> run_rrtconnect(const Image& img, const std::vector<Pair>& pairs, const Options& opt) {
    auto ss = make_setup(img, opt.resolution);
    ss->setPlanner(std::make_shared<og::RRTConnect>(ss->getSpaceInformation()));
    std::vector<Result> results;
    for (const auto& p : pairs) {
        ss->clear();
        set_query(*ss, p);
        const auto t0 = t_clock::now();
        ss->solve(query_limit(opt));
        if (ss->haveExactSolutionPath())
            ss->simplifySolution();
        results.push_back(collect(*ss, since(t0)));
    }
    return results;
}

std::vector<Result> run_bitstar(const Image& img, const std::vector<Pair>& pairs, const Options& opt) {
    auto ss = make_setup(img, opt.resolution);
    auto planner = std::make_shared<og::BITstar>(ss->getSpaceInformation(), "kBITstar");
    planner->setStopOnSolnImprovement(true);
    ss->setPlanner(planner);
    std::vector<Result> results;
    for (const auto& p : pairs) {
        ss->clear();
        set_query(*ss, p);
        const auto t0 = t_clock::now();
        ss->solve(query_limit(opt));
        results.push_back(collect(*ss, since(t0)));
    }
    return results;
}

std::vector<Result> run_prmstar(const Image& img, const std::vector<Pair>& pairs, const Options& opt, double& setup) {
    auto ss = make_setup(img, opt.resolution);
    auto planner = std::make_shared<og::PRMstar>(ss->getSpaceInformation());
    ss->setPlanner(planner);
    set_query(*ss, pairs.front());
    ss->setup();
    const auto t0 = t_clock::now();
    // a fixed size rather than a fixed time, so that a busy machine builds the same roadmap
    planner->constructRoadmap(ob::plannerOrTerminationCondition(
        ob::PlannerTerminationCondition([&] { return planner->milestoneCount() >= opt.roadmap_milestones; }),
        ob::timedPlannerTerminationCondition(opt.roadmap_time)));
    setup = since(t0);
    std::printf("prmstar roadmap: %.2f s, %lu milestones, %lu edges\n", setup, planner->milestoneCount(),
                planner->edgeCount());

    std::vector<Result> results;
    for (const auto& p : pairs) {
        planner->clearQuery();
        set_query(*ss, p);
        const auto t1 = t_clock::now();
        ss->solve(query_limit(opt));
        results.push_back(collect(*ss, since(t1)));
    }
    return results;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 4) {
        std::fprintf(stderr,
                     "usage: %s IMAGE.pgm PAIRS OUT_DIR [--planners a,b] [--time-limit s|none] [--resolution px] "
                     "[--roadmap-milestones n] [--roadmap-time s] [--seed n]\n",
                     argv[0]);
        return 2;
    }
    Options opt;
    for (int i = 4; i + 1 < argc; i += 2) {
        const std::string key = argv[i], value = argv[i + 1];
        if (key == "--planners")
            opt.planners = split(value, ',');
        else if (key == "--time-limit")
            opt.time_limit = value == "none" ? std::numeric_limits<double>::infinity() : std::stod(value);
        else if (key == "--resolution")
            opt.resolution = std::stod(value);
        else if (key == "--roadmap-milestones")
            opt.roadmap_milestones = std::stoul(value);
        else if (key == "--roadmap-time")
            opt.roadmap_time = std::stod(value);
        else if (key == "--seed")
            opt.seed = std::uint32_t(std::stoul(value));
        else {
            std::fprintf(stderr, "unknown option %s\n", key.c_str());
            return 2;
        }
    }

    try {
        // before any planner makes its generators, so that every run draws the same samples
        ompl::RNG::setSeed(opt.seed);
        ompl::msg::setLogLevel(ompl::msg::LOG_WARN);

        const Image img = read_pgm(argv[1]);
        const auto pairs = read_pairs(argv[2]);
        if (pairs.empty())
            throw std::runtime_error("no pairs");
        const std::string out_dir = argv[3];

        for (const auto& name : opt.planners) {
            std::vector<Result> results;
            double setup = 0;
            if (name == "rrtconnect")
                results = run_rrtconnect(img, pairs, opt);
            else if (name == "prmstar")
                results = run_prmstar(img, pairs, opt, setup);
            else if (name == "bitstar")
                results = run_bitstar(img, pairs, opt);
            else
                throw std::runtime_error("unknown planner " + name);
            write_results(out_dir + "/" + name + ".paths", results);
            write_setup(out_dir + "/" + name + ".setup.json", setup);
            std::size_t solved = 0;
            for (const auto& r : results)
                solved += r.ok;
            std::printf("%s: %zu of %zu solved\n", name.c_str(), solved, results.size());
        }
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
