/*
 * Collects the figures that benchmarks judge in one process-wide map, keyed by figure name, and
 * turns them into a printed report and a pass or fail result. The recording functions fill a
 * record under the map's lock; ReportGoals takes the same lock, puts each record through Met and
 * counts the misses. Which text fields of a record are filled decides how it is judged.
 */
#include "bench/goals.h"

#include <cstdio>
#include <map>
#include <mutex>

namespace {

struct Judged {
    double value = 0;
    GoalBound bound = GoalBound::Below;
    double limit = 0;
    std::string unit;
    std::string notMeasured;  // why, when the figure could not be measured
    std::string goalInWords;  // a goal said in words, judged by its caller
    bool metInWords = false;
    std::string noGoal;  // why the figure has no goal
};

struct Goals {
    std::mutex lock;
    std::map<std::string, Judged> figures;
};

Goals& TheGoals() {
    static Goals goals;
    return goals;
}

bool Met(const Judged& j) {
    // The order of these tests ranks the fields. ReportGoals picks its text in the same order, so
    // change both together or the words and the verdict disagree.
    if (!j.noGoal.empty())
        return true;
    if (!j.notMeasured.empty())
        return false;
    if (!j.goalInWords.empty())
        return j.metInWords;
    // With a limit of 5, a value of 5 misses under Below and meets AtMost. A NaN misses under
    // both, as its comparisons are false.
    return j.bound == GoalBound::Below ? j.value < j.limit : j.value <= j.limit;
}

}  // namespace

void JudgeGoal(const std::string& figure, double value, GoalBound bound, double limit, const char* unit) {
    Goals& g = TheGoals();
    std::lock_guard<std::mutex> guard(g.lock);
    Judged& j = g.figures[figure];
    // Clears a reason or worded goal left by an earlier call, which Met would put before the
    // number.
    j = Judged{};
    j.value = value;
    j.bound = bound;
    j.limit = limit;
    j.unit = unit;
}

void JudgeGoalInWords(const std::string& figure, const std::string& goal, bool met) {
    Goals& g = TheGoals();
    std::lock_guard<std::mutex> guard(g.lock);
    Judged& j = g.figures[figure];
    j.goalInWords = goal;
    j.metInWords = met;
}

void ShowWithoutGoal(const std::string& figure, const std::string& why) {
    Goals& g = TheGoals();
    std::lock_guard<std::mutex> guard(g.lock);
    g.figures[figure].noGoal = why;
}

void GoalNotMeasured(const std::string& figure, const char* why) {
    Goals& g = TheGoals();
    std::lock_guard<std::mutex> guard(g.lock);
    Judged& j = g.figures[figure];
    j.notMeasured = why;
}

bool ReportGoals() {
    Goals& g = TheGoals();
    std::lock_guard<std::mutex> guard(g.lock);
    int missed = 0;
    std::size_t judged = 0;
    std::printf("goals:\n");
    for (const auto& [figure, j] : g.figures) {
        const bool met = Met(j);
        missed += !met;
        // One figure met, one not measured and one without a goal give "1 of 2".
        judged += j.noGoal.empty();
        if (!j.noGoal.empty())
            std::printf("  %s (no goal: %s)\n", figure.c_str(), j.noGoal.c_str());
        else if (!j.notMeasured.empty())
            std::printf("  %s: not measured (%s): missed\n", figure.c_str(), j.notMeasured.c_str());
        else if (!j.goalInWords.empty())
            std::printf("  %s (goal: %s): %s\n", figure.c_str(), j.goalInWords.c_str(), met ? "met" : "missed");
        else
            std::printf("  %s: %.2f%s (goal %s %g%s): %s\n", figure.c_str(), j.value, j.unit.c_str(),
                        j.bound == GoalBound::Below ? "<" : "<=", j.limit, j.unit.c_str(), met ? "met" : "missed");
    }
    if (judged == 0)
        std::printf("  none of the benchmarks run judges a figure\n");
    else
        std::printf("  %d of %zu judged figures missed\n", missed, judged);
    return missed == 0;
}
