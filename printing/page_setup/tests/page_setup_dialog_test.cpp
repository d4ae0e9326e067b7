// The settings editor's document and dialog behaviour, with a recorded view.
#include "printing/page_setup/page_setup_dialog.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <map>

#include "platform/codepage.h"
#include "platform/registry.h"
#include "platform/testing/scoped_env.h"
#include "printing/tests/test_support.h"

namespace printing {
namespace {

namespace fs = std::filesystem;
using testing::ReadFile;
using testing::WriteFile;

// One message box as the dialog asked for it. Boxes are kept in order in RecordedView::boxes, so a
// test can check the number shown as well as the text, caption and icon.
struct Box {
  std::string text, caption;
  MessageIcon icon;
};

// Stands in for the window: what the dialog sets is stored by control id, and a test plays the
// operator by writing into texts before a save. Text answers "" for an id that was never set,
// because operator[] creates the entry.
class RecordedView : public PageSetupView {
 public:
  std::string Text(int id) override { return texts[id]; }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  void SetChecked(int id, bool checked) override { checks[id] = checked; }
  void Enable(int id, bool enabled) override { enabled_[id] = enabled; }
  void MessageBox(const std::string& text, const std::string& caption, MessageIcon icon) override {
    boxes.push_back({text, caption, icon});
  }
  // Uses at(), so asking about a control the dialog never enabled or disabled throws and fails the
  // test, where operator[] would quietly answer false.
  bool Enabled(int id) { return enabled_.at(id); }

  std::map<int, std::string> texts;
  std::map<int, bool> checks;
  std::map<int, bool> enabled_;
  std::vector<Box> boxes;
};

// A complete settings file that loads without a message. Tests build their variants by searching
// this string for exact pieces, so a change to its spacing, attribute order or values also changes
// what those searches find.
const char* kSample =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<root>\n  <Printer>EPSON LQ-1600K</Printer>\n"
    "  <InvoiceType>2</InvoiceType>\n  <PrintDetail>1</PrintDetail>\n  <Margin Top=\"10\" Left=\"20\"/>\n"
    "  <PageHeight>1400</PageHeight>\n  <v133_PageHeight>1270</v133_PageHeight>\n</root>\n";

// Gives each test a settings file in its own directory, the registry value that names it, and a
// dialog working on the recorded view. A test arranges the file with UseFile, then calls Load and
// SaveWith in the order an operator would.
class PageSetupTest : public ::testing::Test {
 protected:
  void SetUp() override { UseFile(kSample); }
  // Writes the file and sets the registry value again, so one call also mends a value that a test
  // deleted or gave another type. A failed ASSERT here leaves this helper but does not stop the
  // calling test.
  void UseFile(const std::string& content) {
    WriteFile(file, content);
    ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                             "PrintConfigFilePath", platform::registry::Value::String(file.string())));
  }
  // Saves with the given texts in the view; the last message box.
  Box SaveWith(std::map<int, std::string> texts) {
    // Only the given controls change; the others keep what the last load or save left in the view,
    // so SaveWith({}) saves the settings as they stand.
    for (auto& [id, text] : texts) view.texts[id] = text;
    view.boxes.clear();
    dialog.Save();
    return view.boxes.empty() ? Box{"<none>", "", MessageIcon::Information} : view.boxes.back();
  }

  // Members are initialised in this order: file needs the directory of world, and dialog needs
  // view.
  platform::testing::TempWorld world;
  fs::path file = world.dir() / "print_config.xml";
  RecordedView view;
  PageSetupDialog dialog{view};
};

TEST_F(PageSetupTest, LoadsTheFileIntoTheControls) {
  dialog.Load();
  ASSERT_TRUE(view.boxes.empty()) << view.boxes[0].text;
  EXPECT_EQ(view.texts[kPrinterEdit], "EPSON LQ-1600K");
  EXPECT_TRUE(view.checks[kPlainRadio]);
  EXPECT_FALSE(view.checks[kPreprintedRadio]);
  EXPECT_TRUE(view.checks[kPrintDetailRadio]);
  EXPECT_EQ(view.texts[kLeftMarginEdit], "20");
  EXPECT_EQ(view.texts[kTopMarginEdit], "10");
  EXPECT_EQ(view.texts[kPageHeightEdit], "1400");
  EXPECT_EQ(view.texts[kNewPageHeightEdit], "1270");
  EXPECT_TRUE(view.Enabled(kSaveButton));
}

// Values without a button of their own fall back to the first one: InvoiceType 3 shows as the
// choice for 1, and PrintDetail 2 as the choice for 0.
TEST_F(PageSetupTest, OddChoicesShowAsTheFirstButtonAndSaveAsIt) {
  std::string s = kSample;
  // 14 is the length of "<InvoiceType>2", the 13 characters of the tag and one digit, so the
  // closing tag stays. The PrintDetail tag has the same length.
  s.replace(s.find("<InvoiceType>2"), 14, "<InvoiceType>3");
  s.replace(s.find("<PrintDetail>1"), 14, "<PrintDetail>2");
  UseFile(s);
  dialog.Load();
  EXPECT_TRUE(view.checks[kPreprintedRadio]);
  EXPECT_TRUE(view.checks[kNoDetailRadio]);
  // Nothing was clicked, yet this save must write the choices shown, 1 and 0, and not carry the
  // odd 3 and 2 back into the file.
  EXPECT_EQ(SaveWith({}).caption, "信息");
  std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("<InvoiceType>1</InvoiceType>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PrintDetail>0</PrintDetail>"), std::string::npos) << saved;
  // The dialog hears of a choice through RadioClicked, not by reading the buttons back. The second
  // save follows without a reload, so the same loaded document must take further changes.
  dialog.RadioClicked(kPlainRadio);
  dialog.RadioClicked(kPrintDetailRadio);
  SaveWith({});
  saved = ReadFile(file);
  EXPECT_NE(saved.find("<InvoiceType>2</InvoiceType>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PrintDetail>1</PrintDetail>"), std::string::npos) << saved;
}

// No Save is called: the file is read back right after Load, so the added height of 1270 must have
// been written by the load itself.
TEST_F(PageSetupTest, MissingNewPageHeightIsAddedAndSavedOnLoad) {
  std::string s = kSample;
  s.erase(s.find("  <v133_PageHeight>"), 38);
  UseFile(s);
  dialog.Load();
  ASSERT_TRUE(view.boxes.empty()) << view.boxes[0].text;
  EXPECT_EQ(view.texts[kNewPageHeightEdit], "1270");
  EXPECT_NE(ReadFile(file).find("<v133_PageHeight>1270</v133_PageHeight>"), std::string::npos) << ReadFile(file);
}

// Each failed load says what went wrong, where the file is named and that
// "重置配置文件" loads again, which it does once the fault is mended.
TEST_F(PageSetupTest, LoadFailuresDisableTheInputsAndSayTheWayOn) {
  namespace reg = platform::registry;
  const std::string head = "载入打印配置文件时发生意外错误:\r\n";
  // Shared by three cases: a value that is absent, one that is empty and one that is not a string
  // all count as not set, and the message then has no file to name.
  const std::string unset =
      head + "未设置打印配置文件：注册表值 HKEY_LOCAL_MACHINE\\SOFTWARE\\Tuvak\\Pharmecy\\PrintConfigFilePath "
             "不存在或为空。\r\n\r\n设置后请按“重置配置文件”重新载入。";
  // The ending for faults found once a file name is known. It follows the text of the particular
  // fault and tells the operator which registry value chose the file.
  const std::string named =
      "\r\n\r\n打印配置文件由注册表值 HKEY_LOCAL_MACHINE\\SOFTWARE\\Tuvak\\Pharmecy\\PrintConfigFilePath "
      "指定。改正后请按“重置配置文件”重新载入。";
  const std::string key = "SOFTWARE\\Tuvak\\Pharmecy";
  // Every case starts from a sound file and value; arrange then breaks one thing, and message is
  // the whole text expected, compared exactly.
  struct Case {
    const char* what;
    std::function<void()> arrange;
    std::string message;
  } cases[] = {
      {"no value", [&] { reg::DeleteValue(reg::Hive::LocalMachine, key, "PrintConfigFilePath"); }, unset},
      {"empty value",
       [&] { reg::SetValue(reg::Hive::LocalMachine, key, "PrintConfigFilePath", reg::Value::String("")); }, unset},
      {"not a text",
       [&] { reg::SetValue(reg::Hive::LocalMachine, key, "PrintConfigFilePath", reg::Value::Dword(1)); }, unset},
      {"no file", [&] { fs::remove(file); },
       head + "从磁盘文件读入打印配置时发生意外错误:\r\n文件不存在:\r\n" + file.string() + named},
      {"no Margin",
       [&] {
         // Well-formed XML with the other sections in place, so the load gets as far as looking
         // for Margin and must name that item.
         UseFile("<root><Printer/><InvoiceType>1</InvoiceType><PrintDetail>1</PrintDetail>"
                 "<PageHeight>1400</PageHeight></root>");
       },
       head + "从磁盘文件读入打印配置时发生意外错误:\r\n在打印配置文件中未找到\"Margin\"配置项目" + named},
  };
  // All cases share one dialog and view, so this also shows that a failed load leaves nothing
  // behind that would stop the next one from succeeding.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    UseFile(kSample);
    c.arrange();
    view.boxes.clear();
    dialog.Load();
    ASSERT_EQ(view.boxes.size(), 1u);
    EXPECT_EQ(view.boxes[0].text, c.message);
    EXPECT_EQ(view.boxes[0].caption, "错误");
    EXPECT_EQ(view.boxes[0].icon, MessageIcon::Error);
    // Inputs and the save button are disabled together, so settings that were not loaded cannot be
    // edited or written over the file.
    for (int id : {kPrinterEdit, kPreprintedRadio, kNoDetailRadio, kLeftMarginEdit, kPageHeightEdit,
                   kNewPageHeightEdit, kSaveButton})
      EXPECT_FALSE(view.Enabled(id)) << id;
    // Mended, "重置配置文件" loads.
    UseFile(kSample);
    view.boxes.clear();
    dialog.Load();
    EXPECT_TRUE(view.boxes.empty());
    EXPECT_TRUE(view.Enabled(kSaveButton));
  }
}

// A refused height names the height and the lengths it may take.
TEST_F(PageSetupTest, SaveChecksTheValues) {
  const char* const kOldHeightRefused = "页面高度的设置值不正确。旧板票据纸张高度应在100到9000之间（单位十分之一毫米）。";
  const char* const kNewHeightRefused = "页面高度的设置值不正确。新版票据纸张高度应在100到9000之间（单位十分之一毫米）。";
  struct Case {
    int id;
    const char* value;
    const char* message;  // nullptr: saved
  } cases[] = {
      {kLeftMarginEdit, "3000", nullptr},
      {kLeftMarginEdit, "3001", "左边距的设置值不正确。"},
      {kLeftMarginEdit, "", "左边距的设置值不正确。"},
      {kLeftMarginEdit, "-1", "左边距的设置值不正确。"},
      {kTopMarginEdit, "3001", "上边距的设置值不正确。"},
      {kTopMarginEdit, "0", nullptr},
      {kPageHeightEdit, "100", nullptr},
      {kPageHeightEdit, "9000", nullptr},
      {kPageHeightEdit, "99", kOldHeightRefused},
      {kPageHeightEdit, "10001", kOldHeightRefused},
      {kPageHeightEdit, "", kOldHeightRefused},
      // Heights the printing library refuses would stop every receipt.
      {kPageHeightEdit, "9001", kOldHeightRefused},
      {kPageHeightEdit, "10000", kOldHeightRefused},
      {kNewPageHeightEdit, "0", kNewHeightRefused},
      {kNewPageHeightEdit, "", kNewHeightRefused},
      {kNewPageHeightEdit, "9500", kNewHeightRefused},
      {kNewPageHeightEdit, "99999", kNewHeightRefused},
      {kNewPageHeightEdit, "1300", nullptr},
  };
  for (const auto& c : cases) {
    // The fresh file and load replace the text the case before left in the view; otherwise one
    // refused value would make the following cases fail too.
    UseFile(kSample);
    dialog.Load();
    // Read after Load, because a load can write the file itself when the new page height is
    // missing.
    const std::string before = ReadFile(file);
    Box box = SaveWith({{c.id, c.value}});
    SCOPED_TRACE(std::to_string(c.id) + "=" + c.value);
    if (c.message) {
      EXPECT_EQ(box.text, c.message);
      EXPECT_EQ(box.caption, "警告");
      EXPECT_EQ(box.icon, MessageIcon::Warning);
      // A refusal must come before anything is written, so the file stays the same byte for byte.
      EXPECT_EQ(ReadFile(file), before);
    } else {
      EXPECT_EQ(box.text, "保存打印配置文件成功。");
      EXPECT_EQ(box.caption, "信息");
      EXPECT_EQ(box.icon, MessageIcon::Information);
    }
  }
}

TEST_F(PageSetupTest, SavedValuesReachTheFileInPlace) {
  dialog.Load();
  Box box = SaveWith({{kPrinterEdit, "pdf:/tmp/收据.pdf"},
                      {kLeftMarginEdit, "150"},
                      {kTopMarginEdit, "30"},
                      {kPageHeightEdit, "1500"},
                      {kNewPageHeightEdit, "1280"}});
  ASSERT_EQ(box.text, "保存打印配置文件成功。");
  std::string saved = ReadFile(file);
  EXPECT_NE(saved.find("<Printer>pdf:/tmp/收据.pdf</Printer>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<Margin Top=\"30\" Left=\"150\"/>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<PageHeight>1500</PageHeight>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("<v133_PageHeight>1280</v133_PageHeight>"), std::string::npos) << saved;
  // The document keeps its layout: only the values changed.
  std::string expected = kSample;
  // The expected file is the sample with four pieces exchanged. Comparing whole files also catches
  // changed indentation, attribute order or XML declaration. The angle brackets in ">1400<" tie
  // the match to a complete element value.
  for (auto [from, to] : std::initializer_list<std::pair<const char*, const char*>>{
           {"EPSON LQ-1600K", "pdf:/tmp/收据.pdf"}, {"Top=\"10\" Left=\"20\"", "Top=\"30\" Left=\"150\""},
           {">1400<", ">1500<"}, {">1270<", ">1280<"}})
    expected.replace(expected.find(from), std::strlen(from), to);
  EXPECT_EQ(saved, expected);
}

TEST_F(PageSetupTest, NotANumberAndAnUnwritableFileAreSaveErrors) {
  dialog.Load();
  // A text that is no number fails in the conversion, before any range check, and so ends as an
  // error box instead of the warning for a bad margin.
  Box box = SaveWith({{kLeftMarginEdit, "12a"}});
  EXPECT_EQ(box.text,
            "保存打印配置文件时发生意外错误:\r\nbad lexical cast: source type value could not be interpreted as target");
  EXPECT_EQ(box.caption, "错误");
  // Puts a valid margin back; with "12a" still in the view the next save would stop at the
  // conversion and never reach the writing.
  SaveWith({{kLeftMarginEdit, "10"}});
  fs::remove(file);
  fs::create_directory(file);  // a folder where the file was: it cannot be written
  box = SaveWith({});
  EXPECT_EQ(box.text, "保存打印配置文件时发生意外错误:\r\n保存打印配置到磁盘文件时发生意外错误");
  EXPECT_EQ(box.icon, MessageIcon::Error);
}

TEST_F(PageSetupTest, AnInterruptedSaveLeavesTheOldFileWhole) {
  dialog.Load();
  const std::string before = ReadFile(file);
  // The save runs in a child whose files cannot grow past 64 bytes: its
  // writing stops part-way, as on a full disk.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  // The child works on its own copy of the memory, so its recorded boxes are lost to the parent.
  // It reports through its exit status: 0 when the save showed the expected error, 1 otherwise.
  if (child == 0) {
    const struct rlimit limit = {64, 64};
    setrlimit(RLIMIT_FSIZE, &limit);
    // Going past the size limit raises SIGXFSZ, which kills the process by default. Ignored, it
    // lets the write return an error that the save has to handle.
    signal(SIGXFSZ, SIG_IGN);
    Box box = SaveWith({{kPrinterEdit, "EPSON LQ-1600KIII"}});
    // _exit ends the child without running the fixture's destructors or the exit handlers, which
    // belong to the parent.
    _exit(box.text == "保存打印配置文件时发生意外错误:\r\n保存打印配置到磁盘文件时发生意外错误" ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the save did not report its failure";
  EXPECT_EQ(ReadFile(file), before);
  // No partly written file may stay beside the real one. rfind with position 0 tests for a prefix:
  // "print_config.xml.x" would give 0 and fail, while "print_config.xml" lacks the last dot and
  // passes.
  for (const auto& entry : fs::directory_iterator(world.dir()))
    EXPECT_EQ(entry.path().filename().string().rfind("print_config.xml.", 0), std::string::npos) << entry.path();
}

TEST_F(PageSetupTest, ASaveKeepsTheFileAndItsAccess) {
  dialog.Load();
  fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                            fs::perms::others_read);
  // A settings file reached through a link is saved where it lies.
  const fs::path link = world.dir() / "linked.xml";
  fs::create_symlink(file, link);
  ASSERT_TRUE(platform::registry::SetValue(platform::registry::Hive::LocalMachine, "SOFTWARE\\Tuvak\\Pharmecy",
                                           "PrintConfigFilePath", platform::registry::Value::String(link.string())));
  dialog.Load();
  ASSERT_EQ(SaveWith({{kPrinterEdit, "EPSON LQ-1600KIII"}}).text, "保存打印配置文件成功。");
  // Renaming a new file onto the link's path would put a plain file in place of the link and leave
  // the target with its old contents; this and the next check rule that out.
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadFile(file).find("<Printer>EPSON LQ-1600KIII</Printer>"), std::string::npos);
  struct stat st {};
  ASSERT_EQ(stat(file.c_str(), &st), 0);
  // The mask keeps the permission bits: 0644 is read and write for the owner and read for the
  // others, as set above. A replacement file created with 0600 would show up here.
  EXPECT_EQ(st.st_mode & 0777, 0644u);
}

// The kept text comes from the dialog object, not the view: a fresh dialog on the same view, which
// still shows "20", loads the missing Left as empty, and saving that is refused.
TEST_F(PageSetupTest, MarginWithoutLeftLoadsEmptyAndKeepsTheOldTextOnReload) {
  dialog.Load();
  std::string s = kSample;
  s.replace(s.find(" Left=\"20\""), 10, "");
  UseFile(s);
  dialog.Load();
  EXPECT_EQ(view.texts[kLeftMarginEdit], "20");  // a reload keeps the previous text
  PageSetupDialog fresh(view);
  fresh.Load();
  EXPECT_EQ(view.texts[kLeftMarginEdit], "");
  view.boxes.clear();
  fresh.Save();
  ASSERT_EQ(view.boxes.size(), 1u);
  EXPECT_EQ(view.boxes[0].text, "左边距的设置值不正确。");
}

}  // namespace
}  // namespace printing
