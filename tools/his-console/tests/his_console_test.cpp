// his-console as a script or a person at a shell uses it, against the
// stand-in engine build of the server: which steps it runs, its exit status,
// the Close it calls before it stops early, and answers an XML tool reads.
#include <libxml/parser.h>
#include <libxml/tree.h>
#include <libxml/xpath.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "platform/registry.h"
#include "platform/testing/memory_bounds.h"
#include "platform/testing/run_program.h"
#include "platform/testing/scoped_env.h"

namespace {

namespace fs = std::filesystem;
using platform::testing::ProgramOutput;

fs::path BinDir() { return fs::path(TUVAK_BINARY_DIR) / "bin"; }

// The methods his-console called, in turn, from its "== <Method>" lines.
std::vector<std::string> Called(const std::string& out) {
  std::vector<std::string> methods;
  for (size_t at = 0; (at = out.find("== ", at)) != std::string::npos;) {
    if (at == 0 || out[at - 1] == '\n') methods.push_back(out.substr(at + 3, out.find('\n', at) - at - 3));
    at += 3;
  }
  return methods;
}

class HisConsole : public ::testing::Test {
 protected:
  HisConsole() : engine_("TUVAK_STANDIN_ENGINE", (world_.dir() / "engine.json").string()) {
    Script(R"({"operations": {"GetCardInfo": {"cardPerson": {"personname": "张三"}}}})");
  }
  void Script(const std::string& json) { std::ofstream(world_.dir() / "engine.json") << json; }
  std::string File(const std::string& name, const std::string& text) {
    const fs::path path = world_.dir() / name;
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }
  // his-console with the stand-in server registered, then `args`.
  ProgramOutput Run(const std::vector<std::string>& args, const std::string& input = "") {
    std::vector<std::string> argv = {(BinDir() / "his-console").string(), "--register",
                                     (BinDir() / "libTuvakRxStandin.so").string()};
    argv.insert(argv.end(), args.begin(), args.end());
    return platform::testing::RunProgramCaught(argv, input);
  }

  platform::testing::TempWorld world_;
  platform::testing::ScopedEnv engine_;
};

struct StepsCase {
  const char* name;
  std::vector<std::string> args;  // "{FILE}" stands for the steps file
  std::string steps;              // the steps file's text (standard input with "-")
  int status;
  std::vector<std::string> called;
  std::string says = "";  // what standard error holds
};

void PrintTo(const StepsCase& c, std::ostream* os) { *os << c.name; }

class HisConsoleSteps : public HisConsole, public ::testing::WithParamInterface<StepsCase> {};

TEST_P(HisConsoleSteps, RunsWhatCanRunAndClosesWhatItOpened) {
  const StepsCase& c = GetParam();
  const std::string file = File("steps.txt", c.steps);
  std::vector<std::string> args;
  for (const auto& a : c.args) args.push_back(a == "{FILE}" ? file : a);
  const ProgramOutput r = Run(args, c.steps);
  EXPECT_EQ(r.status, c.status) << r.err;
  EXPECT_EQ(Called(r.out), c.called) << r.out;
  EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
  // A step refused says why, without the usage after it; only a command line
  // of the wrong shape gives the usage.
  if (c.says != "usage") {
    EXPECT_EQ(r.err.find("usage: his-console"), std::string::npos) << r.err;
  }
}

const std::string kDivide = "@" + std::string(TUVAK_SOURCE_DIR) + "/examples/divide-info.xml";

INSTANTIATE_TEST_SUITE_P(
    Cases, HisConsoleSteps,
    ::testing::Values(
        // Command lines: every step is checked before the first runs.
        StepsCase{"AllSucceed", {"Open", "GetCardInfo", "Close"}, "", 0, {"Open", "GetCardInfo", "Close"}},
        StepsCase{"AMethodNameIsNoArgument", {"Open", "Divide_Drugstore", "Close"}, "", 2, {},
                  "Divide_Drugstore needs 1 argument(s), and Close is a step"},
        StepsCase{"NewIsNoArgument", {"Open", "Divide_Drugstore", "new"}, "", 2, {}, "and new is a step"},
        StepsCase{"AMissingArgumentAtTheEnd", {"Open", "Divide_Drugstore"}, "", 2, {}, "needs 1 argument(s)"},
        StepsCase{"AnUnknownMethod", {"Open", "Opne"}, "", 2, {}, "unknown method Opne"},
        StepsCase{"AnUnreadableFile", {"Open", "Divide_Drugstore", "@/nonexistent/bill.xml"}, "", 2, {},
                  "cannot read /nonexistent/bill.xml"},
        StepsCase{"ADocumentArgument", {"Open", "Divide_Drugstore", kDivide, "Close"}, "", 0,
                  {"Open", "Divide_Drugstore", "Close"}},
        // Steps files: each line is checked before it runs; a line that
        // cannot run stops the session after a Close of what Open opened.
        StepsCase{"CommentsAndBlankLines", {"--steps", "{FILE}"}, "# the sale\n\n  # indented\nOpen\n \t\nClose\n", 0,
                  {"Open", "Close"}},
        StepsCase{"FromStandardInput", {"--steps", "-"}, "# the sale\nOpen\r\nGetCardInfo\nClose\n", 0,
                  {"Open", "GetCardInfo", "Close"}},
        StepsCase{"AnUnknownMethodAfterOpen", {"--steps", "{FILE}"}, "Open\nOpne\nGetCardInfo\n", 2,
                  {"Open", "Close"}, "line 2: unknown method Opne"},
        StepsCase{"AnExtraArgumentIsRefusedBeforeTheCall", {"--steps", "{FILE}"}, "Open\nGetCardInfo\textra\n", 2,
                  {"Open", "Close"}, "line 2: GetCardInfo takes 0 argument(s), not 1"},
        StepsCase{"CloseWithAnExtraArgumentIsNotRun", {"--steps", "-"}, "Close\textra\n", 2, {}, "takes 0"},
        StepsCase{"AMissingArgumentAfterOpen", {"--steps", "-"}, "Open\nDivide_Drugstore\n", 2, {"Open", "Close"},
                  "line 2: Divide_Drugstore needs 1 argument(s)"},
        StepsCase{"AFolderIsNoFile", {"Open", "Divide_Drugstore", "@" + std::string(TUVAK_SOURCE_DIR)}, "", 2, {},
                  "cannot read " + std::string(TUVAK_SOURCE_DIR) + " for Divide_Drugstore: Is a directory"},
        StepsCase{"ArgumentsAfterSpacesInsteadOfTabs", {"--steps", "-"}, "Open\nDivide_Drugstore " + kDivide + "\n", 2,
                  {"Open", "Close"},
                  "line 2: unknown method Divide_Drugstore " + kDivide +
                      " (in a steps line the arguments follow the method after tabs, not spaces)"},
        StepsCase{"AnUnreadableFileAfterOpen", {"--steps", "-"}, "Open\nDivide_Drugstore\t@/nonexistent/bill.xml\n",
                  2, {"Open", "Close"}, "cannot read /nonexistent/bill.xml"},
        StepsCase{"AfterCloseNothingIsClosedAgain", {"--steps", "-"}, "Open\nClose\nOpne\n", 2, {"Open", "Close"}},
        StepsCase{"EveryOpenObjectIsClosed", {"--steps", "-"}, "Open\nnew\nGetCardInfo\nOpen\nOpne\n", 2,
                  {"Open", "GetCardInfo", "Open", "Close", "Close"}},
        // Usage errors change nothing and call nothing.
        StepsCase{"StepsInTwoPlaces", {"--steps", "{FILE}", "Open"}, "Open\n", 2, {}, "usage"},
        StepsCase{"AMissingStepsFile", {"--steps", "/nonexistent/steps.txt"}, "", 2, {},
                  "cannot read the steps file /nonexistent/steps.txt"}),
    [](const auto& info) { return std::string(info.param.name); });

// An Open that failed opened nothing: no Close follows it.
TEST_F(HisConsole, AFailedOpenIsNotClosed) {
  Script(R"({"operations": {"Open": {"state": 1, "message": "读卡器打开失败"}}})");
  const ProgramOutput r = Run({"--steps", "-"}, "Open\nOpne\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(Called(r.out), std::vector<std::string>{"Open"}) << r.out;
}

// A failure document is a failed call: status 1, and the later steps still run.
TEST_F(HisConsole, AFailedCallGivesStatusOne) {
  Script(R"({"operations": {"GetCardInfo": {"state": 1, "message": "无卡"}}})");
  const ProgramOutput r = Run({"Open", "GetCardInfo", "Close"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(Called(r.out), (std::vector<std::string>{"Open", "GetCardInfo", "Close"}));
}

// An empty file is an empty argument, not a null one and not a file that
// cannot be read: the call runs, and the component answers it as it answers
// any document that does not parse.
TEST_F(HisConsole, AnEmptyFileIsAnEmptyArgument) {
  const std::string empty = "@" + File("empty.xml", "");
  const ProgramOutput lines = Run({"--steps", "-"}, "Open\nDivide_Drugstore\t" + empty + "\nClose\n");
  const ProgramOutput words = Run({"Open", "Divide_Drugstore", empty, "Close"});
  for (const ProgramOutput* r : {&lines, &words}) {
    EXPECT_EQ(r->status, 1) << r->err;
    EXPECT_EQ(Called(r->out), (std::vector<std::string>{"Open", "Divide_Drugstore", "Close"})) << r->err;
    EXPECT_NE(r->out.find(R"(<error no="5002" info="解析xml错误：Document is empty)"), std::string::npos) << r->out;
  }
}

// Without a registration his-console says so, and how to register.
TEST(HisConsoleUsage, AComponentThatIsNotRegisteredIsSaidToBeSo) {
  platform::testing::TempWorld world;
  const ProgramOutput r = platform::testing::RunProgramCaught({(BinDir() / "his-console").string(), "Open"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot create TuvakRx.Pharmecy (0x800401f3): the component is not registered in the "
                       "registry store " +
                       (world.dir() / "registry.json").string()),
            std::string::npos)
      << r.err;
  EXPECT_NE(r.err.find("tuvak-reg register /opt/tuvak/1.00.0100/libTuvakRx.so"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("his-console --register /opt/tuvak/1.00.0100/libTuvakRx.so"), std::string::npos) << r.err;
}

// A file of 1 GiB laid at the store's name after the component was
// registered (sparse, it costs whoever may write the store's folder
// nothing): the HIS's creation of the component fails, in little memory,
// and says why the store cannot be read.
TEST(HisConsoleUsage, AStoreFileOfAGibibyteIsSaidToBeWhyNoComponentIsMade) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  const std::string his = (BinDir() / "his-console").string();
  ASSERT_EQ(platform::testing::RunProgramCaught({his, "--register", (BinDir() / "libTuvakRxStandin.so").string(),
                                                 "new"})
                .status,
            0);
  fs::resize_file(store, std::uintmax_t(1) << 30);
  const ProgramOutput r = platform::testing::RunProgramCaughtInMemory({his, "Open"}, 256);
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_NE(r.err.find("cannot create TuvakRx.Pharmecy (0x800401f3): the registry store cannot be read: " +
                       store.string() +
                       " is larger than a store can be: 1073741824 bytes, where a store is read up to 4194304\n"),
            std::string::npos)
      << r.err;
}

// A registration that fails because the store takes no change says why.
TEST(HisConsoleUsage, ARegistrationTheStoreRefusesSaysWhy) {
  platform::testing::TempWorld world;
  const fs::path store = world.dir() / "registry.json";
  std::ofstream(store, std::ios::binary) << "{\"HKCR\": ";
  const ProgramOutput r = platform::testing::RunProgramCaught(
      {(BinDir() / "his-console").string(), "--register", (BinDir() / "libTuvakRxStandin.so").string(), "Open"});
  EXPECT_EQ(r.status, 1);
  const std::string says = "his-console: DllRegisterServer failed (0x80040201)\nhis-console: " + store.string() +
                           " not written: " + store.string() + " does not parse: ";
  EXPECT_NE(r.err.find(says), std::string::npos) << r.err;
}

TEST(HisConsoleUsage, NoArgumentsGiveTheUsage) {
  const ProgramOutput r = platform::testing::RunProgramCaught({(BinDir() / "his-console").string()});
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err.rfind("usage: his-console", 0), 0u) << r.err;
}

// Each printed answer parses as XML as it stands, Chinese text included.
TEST_F(HisConsole, AnswersParseAsPrinted) {
  const ProgramOutput r = Run({"Open", "GetCardInfo"});
  ASSERT_EQ(r.status, 0) << r.err;
  const size_t card = r.out.find("== GetCardInfo\n");
  ASSERT_NE(card, std::string::npos) << r.out;
  const std::string open = r.out.substr(8, card - 8);
  const std::string person = r.out.substr(card + 15);
  for (const std::string& text : {open, person}) {
    EXPECT_EQ(text.rfind(R"(<?xml version="1.0" encoding="UTF-8" standalone="yes"?>)", 0), 0u) << text;
    xmlDocPtr doc = xmlReadMemory(text.data(), static_cast<int>(text.size()), nullptr, nullptr,
                                  XML_PARSE_NONET | XML_PARSE_NOERROR | XML_PARSE_NOWARNING);
    ASSERT_NE(doc, nullptr) << text;
    xmlFreeDoc(doc);
  }
  xmlDocPtr doc = xmlReadMemory(person.data(), static_cast<int>(person.size()), nullptr, nullptr, XML_PARSE_NONET);
  ASSERT_NE(doc, nullptr);
  xmlXPathContextPtr context = xmlXPathNewContext(doc);
  xmlXPathObjectPtr found = xmlXPathEvalExpression(BAD_CAST "string(//personname)", context);
  const std::string name = found && found->stringval ? reinterpret_cast<const char*>(found->stringval) : "";
  xmlXPathFreeObject(found);
  xmlXPathFreeContext(context);
  xmlFreeDoc(doc);
  EXPECT_EQ(name, "张三");
}

}  // namespace
