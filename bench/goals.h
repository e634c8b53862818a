// The goals of a Google Benchmark program. A benchmark judges each figure
// where it computes it; the program's main (goals_main.cpp) runs the
// benchmarks, then prints every judged figure beside its goal and exits
// non-zero when one was missed or could not be measured. A figure judged
// again (the library runs a benchmark more than once to choose its
// iterations) keeps its last value.
#pragma once

#include <string>

enum class GoalBound {
    Below,   // the figure must stay below the limit
    AtMost,  // the figure may reach the limit
};

void JudgeGoal(const std::string& figure, double value, GoalBound bound, double limit, const char* unit);
// A figure judged against a goal said in words (a count served within a
// time, a share of a rate); the figure's text holds its values.
void JudgeGoalInWords(const std::string& figure, const std::string& goal, bool met);
// A figure shown without a goal, with the reason it has none.
void ShowWithoutGoal(const std::string& figure, const std::string& why);
// A figure of a goal that the run could not measure (counted as missed).
void GoalNotMeasured(const std::string& figure, const char* why);
// Prints every figure beside its goal; false when one was missed.
bool ReportGoals();
