// Stopping the configuration space: a computation that was asked to stop reports false, at
// whichever point it was asked, also when the workers had already finished every row by then.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "paths/paths_builder.h"

namespace {

// The stop points of one computation: the emission whose answer is false, counted per state.
struct StopAt {
    CalculationState state;
    std::size_t nth;  // the first emission of that state is 0
};

struct Case {
    const char* name;
    std::size_t rows;
    std::function<bool(CalculationState, std::size_t)> go_on;
    bool result;
};

bool never_stops(CalculationState, std::size_t) { return true; }

std::function<bool(CalculationState, std::size_t)> stop_at(StopAt at) {
    return [at](CalculationState state, std::size_t nth) { return !(state == at.state && nth == at.nth); };
}

}  // namespace

// With 25 rows there is one report per row, with 50 one every two rows; the reports are
// numbered from 0, the last is number 24. The start and end messages are not stop points:
// the computation has not begun or is over.
TEST(ConfigSpaceStop, FalseWheneverAHandlerStops) {
    const std::vector<Case> cases{
        {"never stops", 25, never_stops, true},
        {"stops at the first report", 25, stop_at({CalculationState::RUNNING, 0}), false},
        {"stops at the second report", 25, stop_at({CalculationState::RUNNING, 1}), false},
        {"stops halfway", 25, stop_at({CalculationState::RUNNING, 12}), false},
        {"stops at the last but one report", 25, stop_at({CalculationState::RUNNING, 23}), false},
        // by then the rows before the last one are done, and with them, for such a small image,
        // every row
        {"stops at the last report", 25, stop_at({CalculationState::RUNNING, 24}), false},
        {"stops at the last report of 50 rows", 50, stop_at({CalculationState::RUNNING, 24}), false},
        {"stops at every report", 25,
         [](CalculationState state, std::size_t) { return state != CalculationState::RUNNING; }, false},
        {"answers false to the start message only", 25, stop_at({CalculationState::STEP_STARTED, 0}), true},
        {"answers false to the end message only", 25, stop_at({CalculationState::STEP_SUCCEEDED, 0}), true},
    };
    InstrumentSpace space;
    for (const Case& c : cases) {
        PathsBuilder b;
        b.SetInstrumentSpace(&space);
        std::vector<CalculationState> states;
        b.AddProgressSlot([&](CalculationState state, t_real, const std::string&) {
            const std::size_t nth = std::size_t(std::count(states.begin(), states.end(), state));
            states.push_back(state);
            return c.go_on(state, nth);
        });
        EXPECT_EQ(b.CalculateConfigSpace(1., 1., 0, t_real(c.rows) + 0.5, 0, 3.5), c.result) << c.name;
        ASSERT_EQ(b.GetImage().GetHeight(), c.rows) << c.name;
        // no report after the one that stopped, and the end message after a stop too
        ASSERT_FALSE(states.empty()) << c.name;
        EXPECT_EQ(states.back(), CalculationState::STEP_SUCCEEDED) << c.name;
        const auto reports = std::size_t(std::count(states.begin(), states.end(), CalculationState::RUNNING));
        std::size_t expected_reports = 25;
        for (std::size_t k = 0; k < 25; ++k)
            if (!c.go_on(CalculationState::RUNNING, k)) {
                expected_reports = k + 1;
                break;
            }
        EXPECT_EQ(reports, expected_reports) << c.name;
    }
}

// The interrupt check is asked once per row, after that row's report; asked to stop at any of
// them, the last one included, the computation reports false.
TEST(ConfigSpaceStop, FalseWheneverTheInterruptCheckStops) {
    for (const std::size_t rows : {std::size_t(25), std::size_t(50)}) {
        // 0: never
        for (const std::size_t stop_at_poll : {std::size_t(0), std::size_t(1), std::size_t(2), rows - 1, rows}) {
            InstrumentSpace space;
            PathsBuilder b;
            b.SetInstrumentSpace(&space);
            std::size_t polls = 0;
            b.SetInterruptCheck([&polls, stop_at_poll] { return ++polls == stop_at_poll; });
            const bool done = b.CalculateConfigSpace(1., 1., 0, t_real(rows) + 0.5, 0, 3.5);
            EXPECT_EQ(done, stop_at_poll == 0) << rows << " rows, stop at poll " << stop_at_poll;
            EXPECT_EQ(polls, stop_at_poll == 0 ? rows : stop_at_poll) << rows << " rows, stop at poll " << stop_at_poll;
        }
    }
}
