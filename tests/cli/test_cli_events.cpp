// events: records read by position stay new; --mark-read marks them; the
// export forms carry one record a line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "run_cli.h"
#include "sim_target.h"

namespace {

int Lines(const std::string& s) { return static_cast<int>(std::count(s.begin(), s.end(), '\n')); }

TEST(CliEvents, NewLeavesThemNewAndMarkReadMarksThem) {
    qd::sim::TControllerConfig config;
    config.events = 12;
    SimTarget sim(config);
    const std::string target = sim.Target();
    const CliResult first = RunCli({"events", "--udp", target, "--new"});
    ASSERT_EQ(first.status, 0) << first.out;
    EXPECT_EQ(Lines(first.out), 12);
    EXPECT_EQ(RunCli({"events", "--udp", target}).out, first.out) << "still new";

    const CliResult last = RunCli({"events", "--udp", target, "--last", "3", "--json"});
    EXPECT_EQ(Lines(last.out), 3);
    EXPECT_EQ(last.out.rfind("{\"time\":", 0), 0u);
    const CliResult csv = RunCli({"events", "--udp", target, "--all", "--csv"});
    EXPECT_EQ(Lines(csv.out), 13) << "title line and 12 records";
    EXPECT_EQ(csv.out.substr(0, 3), "\xEF\xBB\xBF");

    const CliResult marked = RunCli({"events", "--udp", target, "--new", "--mark-read"});
    EXPECT_EQ(marked.out, first.out);
    EXPECT_EQ(RunCli({"events", "--udp", target, "--new"}).out, "") << "nothing new is left";

    EXPECT_EQ(RunCli({"events", "--udp", target, "--all", "--mark-read"}).status, 2);
    EXPECT_EQ(RunCli({"events", "--udp", target, "--last", "x"}).status, 2);
}

}  // namespace
