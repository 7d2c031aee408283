// Help pages, the help folders, the About text and the "Help" verb, headless: the boxes they
// show are read from the screen snapshots.
#include "app/help.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "maint/maint.h"
#include "messages/catalog.h"
#include "platform/headless.h"
#include "screens/accept.h"
#include "screens/dialog_fixture.h"
#include "shell/commands.h"

namespace zuda {
namespace {

class HelpTest : public DialogTest {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(DialogTest::SetUp());
    ASSERT_NO_FATAL_FAILURE(SetAppFolder());
    ASSERT_EQ(SetDefaultLanguage(), 0);
    MessageCatalogReset();
    // Pages 1 and 2 with two-column numbers, 100 and 101 with four.
    Put("app/PAGES.HLP",
        "01 First page\r\n01 Line one.\r\n02 Second page\r\n0100 Hundred\r\n"
        "0101 Page 101\r\n0101 Its text,\r\n0101 in two lines.\r\n");
    Start("");
  }
  void TearDown() override {
    SetScreenHelpHook(nullptr);
    SetMantFieldHelpHook(nullptr);
    SetVerbHandler(verb::kHelp, nullptr);
    MessageCatalogReset();
    DialogTest::TearDown();
  }
  void Start(const std::string& script) {
    WindowSystemStop();
    backend_ = StartHeadlessForTest(script, GridSize{60, 16});
    ASSERT_NE(backend_, nullptr);
  }
  std::string Screens() const { return backend_ != nullptr ? backend_->SnapshotText() : ""; }
  bool Shown(const std::string& text) const { return Screens().find(text) != std::string::npos; }
  std::string Found(const std::string& name) {
    AreaFrame frame;
    return S(FindHelpFile(T(name)));
  }

  HeadlessBackend* backend_ = nullptr;
};

// A page's first line is the title, the others its text; pages above 100 have four-column
// numbers, so page 100 (two columns) is never found, and "0100" lines belong to page 1.
TEST_F(HelpTest, PagesAreReadByTheirNumberColumns) {
  const struct {
    const char* reference;
    ErrCode result;
    const char* title;
    const char* text;
  } cases[] = {
      {"PAGES.HLP,1", 0, "First page", "Line one."},
      {"PAGES.HLP,2", 0, "Second page", nullptr},
      {"PAGES.HLP,101", 0, "Page 101", "Its text,"},
      {"PAGES.HLP,100", err::kFileNotFound, nullptr, nullptr},
      {"PAGES.HLP,3", err::kFileNotFound, nullptr, nullptr},
      {"PAGES.HLP,0", err::kFileNotFound, nullptr, nullptr},
      {"PAGES.HLP", err::kFileNotFound, nullptr, nullptr},
      {"NONE.HLP,1", err::kFileNotFound, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.reference);
    Start("");
    ClearPendingMessage();
    const uint16_t queued = EnvCount(env::kLineQueue);
    EXPECT_EQ(ShowHelpPage(StrFromC(c.reference)), c.result);
    EXPECT_EQ(EnvCount(env::kLineQueue), queued);
    if (c.result != 0) {
      EXPECT_EQ(S(PendingMessage()), c.reference);
      EXPECT_FALSE(Shown("---")) << Screens();
      continue;
    }
    EXPECT_TRUE(Shown(c.title)) << Screens();
    if (c.text != nullptr) {
      EXPECT_TRUE(Shown(c.text)) << Screens();
    }
  }
  // Page 1 took the line of page 100 as well (its content from column 3), after its own lines.
  Start("");
  EXPECT_EQ(ShowHelpPage(Lit("PAGES.HLP,1")), 0);
  EXPECT_TRUE(Shown("0 Hundred")) << Screens();
  Start("");
  EXPECT_EQ(ShowHelpPage(Lit("PAGES.HLP,101")), 0);
  EXPECT_TRUE(Shown("in two lines.")) << Screens();
  EXPECT_FALSE(Shown("Hundred")) << Screens();
}

TEST_F(HelpTest, HelpFilesAreFoundInTheHelpFoldersAndAsLanguageVariants) {
  Put("app/ZUHELP.HLP", "01 Default\r\n");
  Put("help/OWN.HLP", "01 Own\r\n");
  Put("app/LANG_en.HLP", "01 English\r\n");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kHelpPath, Lit("\\help")), 0);
  EXPECT_EQ(Found(""), "\\app\\ZUHELP.HLP");  // the default help file, by the prefix
  EXPECT_EQ(Found("OWN.HLP"), "\\help\\OWN.HLP");
  EXPECT_EQ(Found("LANG.HLP"), "\\app\\LANG_en.HLP");
  EXPECT_EQ(Found("%APPPATH_DEFAULT%\\ZUHELP.HLP"), "\\app\\ZUHELP.HLP");
  EXPECT_EQ(Found("MISSING.HLP"), "");
  Start("");
  EXPECT_EQ(ShowHelpPage(Lit(",1")), 0);
  EXPECT_TRUE(Shown("Default")) << Screens();
}

TEST_F(HelpTest, PageReferencesOfFields) {
  const struct {
    const char* help;
    uint16_t field;
    const char* reference;
  } cases[] = {
      {"HELP.HLP", 7, "HELP.HLP,7"},
      {"HELP.HLP,1", 7, "HELP.HLP,107"},
      {" HELP.HLP,3 ", 12, "HELP.HLP,312"},
      {"", 2, ",2"},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(S(HelpPageReference(StrFromC(c.help), c.field)), c.reference) << c.help;
  }
}

TEST_F(HelpTest, AboutTextFillsTheTenPlaceholders) {
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kApDesc, Lit("Demo title")), 0);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kCmdLine, Lit("\"\\bin\\zuda\" /APNAME:ZUDO00")), 0);
  AreaFrame frame;
  const std::string about = S(AboutText(Lit("2")));
  EXPECT_EQ(about,
            "Copyright 2017\r\nDemo title\r\nVersion 2.20 (0 EN 2 1500)\r\nProgram: \\bin\\zuda\r\n"
            "Applications: \\app\r\nData: \\My Documents");

  // A long title is cut with the rest of the text at 1024 characters.
  const std::string title(1100, 'T');
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kApDesc, T(title)), 0);
  EXPECT_EQ(AboutText(Lit("2")).length, kAboutMaximum);
}

// A language file's text of 0076 is used; its "%" sequences other than "%s" are plain text.
TEST_F(HelpTest, AboutTextFromALanguageFileIsNoFormatString) {
  Put("app/VL_LANG_EN.MSJ", "0075 Acerca\r\n0076 %s %n%d %s|%s|%s|%s|%s\r\n");
  MessageCatalogReset();
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kApDesc, Lit("Zuda")), 0);
  AreaFrame frame;
  EXPECT_EQ(S(AboutText(Lit("x"))), "2017 %n%d Zuda|2.20|0|EN|x");
}

TEST_F(HelpTest, HelpVerbShowsTheAboutBoxOrTheIndex) {
  InstallHelpVerb();
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 3), 0);
  for (const char* argument : {"About", "anything"}) {
    Start("");
    EXPECT_EQ(HelpCommand(StrFromC(argument)), 0);
    EXPECT_TRUE(Shown("About Box") && Shown("(0 EN 3 1500)")) << Screens();
  }
  ASSERT_EQ(SetIntegerVar(sysint::kPrecis, 2), 0);
  // No index page: a notice. Through the dispatch of verb 15 as well.
  Start("");
  EXPECT_EQ(HelpCommand(kEmptyText), 0);
  EXPECT_TRUE(Shown("Help Pages") && Shown("Help Page not defined")) << Screens();
  Start("");
  EXPECT_EQ(DefaultCommand(CommandCode(verb::kHelp, 0), kEmptyText), 0);
  EXPECT_TRUE(Shown("Help Page not defined")) << Screens();
  // An index page would need an external viewer.
  for (const char* page : {"app/ZUindex.html", "app/index.html"}) {
    SCOPED_TRACE(page);
    Put(page, "<html></html>");
    Start("");
    ClearPendingMessage();
    EXPECT_EQ(HelpCommand(kEmptyText), err::kFeatureRemoved);
    EXPECT_EQ(S(PendingMessage()), "ProcessChild");
    EXPECT_FALSE(Shown("---")) << Screens();
    std::remove((root_ + "/" + page).c_str());
  }
}

// F1 in a plain screen (here an Accept dialog) shows the page of HELP$ and the field; without a
// page, a notice.
TEST_F(HelpTest, F1InAPlainScreenShowsTheFieldsPage) {
  InstallHelpVerb();
  Start("<Tab><F1><Esc>");
  {
    AreaFrame frame;
    Accept(Lit("T"), Lit("'A:':'A4','B:':'A4' /HELP$=\"PAGES.HLP\""));
  }
  EXPECT_TRUE(Shown("Second page")) << Screens();
  Start("<F1><Esc>");
  {
    AreaFrame frame;
    Accept(Lit("T"), Lit("'A:':'A4','B:':'A4'"));
  }
  EXPECT_TRUE(Shown("Help Page not defined")) << Screens();
}

}  // namespace
}  // namespace zuda
