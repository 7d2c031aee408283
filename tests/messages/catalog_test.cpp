// The message catalogue: the built-in texts entry by entry, the lookup rules, language files
// and language file names.
#include "messages/catalog.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "platform/root_fixture.h"
#include "core/env_table.h"
#include "core/string_area.h"
#include "platform/device_root.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// These tests check message lookup by code, first against a hand-written table of the built-in
// texts and then against language files that each test writes under a temporary device root. The
// fixture drops the catalogue and sets the default language before each test. The first lookup
// then settles whether a language file or the built-in texts answer, and that choice holds until a
// reset or an explicit load. So a test has to write its file, language and document folder before
// it first asks for a text. The remaining tests cover how language file names and language numbers
// are derived.
struct Entry {
  const char* code;
  // The text without its code, the space after the code, or the tab that ends the entry;
  // ExpectedCatalogText adds those three.
  const char* text;
};

// Every entry of the built-in catalogue, written out one by one.
const Entry kBuiltIn[] = {
    {"0001", "Unable to initialize String area"},
    {"0002", "Unable to Complete Initialization"},
    {"0003", "Memory Leaks Detected"},
    {"0004", "File not found:%s"},
    {"0005", "Process Completed Succesfully"},
    {"0006", "Cancelled by user"},
    {"0007", "No data Found"},
    {"0008", "Warning "},
    {"0009", "Error "},
    {"0010", "Not defined"},
    {"0011", "Yy,Nn"},
    {"0012", "Information Message"},
    {"0013", "Fatal Error Ocurred"},
    {"0014", "Information Request"},
    {"0015", "Permision Denied"},
    {"0016", "Process in progress....."},
    {"0017", "Bad params for screen field %s\r\n (%s)"},
    {"0018", "Posible loss of data. Please Confirm"},
    {"0019", ".,'0123456789.-D',' NY','  ,NO,YES'"},
    {"0020", "Cancel"},
    {"0021", "SQL Connection Fail"},
    {"0022", "File Maintenance,Data Capture"},
    {"0023", "Key not Found,End of file,,,Bad Key,Repeated Key,Concurrent Change. Update canceled,Data Change. Please confirm,Passwords do not match"},
    {"0024", "Key Updated Canceled"},
    {"0025", "Delete Record(s)?"},
    {"0026", "View,Insert,Delete,Seek"},
    {"0027", "Header Capture,Type of Document,Index search [PgDn/PgUp],Editing [PgDn/PgUp],Line editing,Summary editing,Data saved,New,Modify,Insert Mode,Maintenance Mode,Print Disabled,Print Enabled,Read Only"},
    {"0028", "New,Top,Prev.,Next,Bottom,Search,Save,Delete"},
    {"0029", "Cancel,Find,Save,Insert,Del.Line,Import,Del.Doc.,Print mode"},
    {"0030", "Cancel,PgUp.,PgDn.,Save,Insert,Delete,Import,Mode"},
    {"0031", "Process not defined"},
    {"0032", "There are windows open (%i Screens, %i Windows)"},
    {"0033", "Remember your Safety Copies\n\r\xBF" "Do you want to Close Program? (%i Screens, %i Windows)"},
    {"0034", "Application Selector"},
    {"0035", "You must stablish configuration settings in the default folder.\r\nPlease read the documentation"},
    {"0036", "%s (Unknown Application)"},
    {"0037", "Only available at Index area"},
    {"0038", "Only available in Maintenance Mode,For appending data is recommended to use Insertion Mode"},
    {"0039", "Continue?"},
    {"0040", "View Log?"},
    {"0041", "HtmlPage not defined"},
    {"0042", "Html Parser/Nav Error"},
    {"0043", "Html environ initialization Error"},
    {"0044", "DefParms File Load Error"},
    {"0045", "Parsing page Error"},
    {"0046", "Control Command Error"},
    {"0047", "Form Log failure"},
    {"0048", "Query Params Error"},
    {"0049", "Choose Selection"},
    {"0050", "OverWrite?"},
    {"0051", "Transaction Confirmation"},
    {"0052", "No Transaction mode defined"},
    {"0053", "No Transaction table defined"},
    {"0054", "Extern SQL table not defined"},
    {"0055", "Transaction Data Needed"},
    {"0056", "'File Name:':'A40'"},
    {"0057", "Transaction Bounds"},
    {"0058", "Import Window"},
    {"0059", "Deleting %s in %s,Updating %s in %s"},
    {"0060", "All Files (%s),%s"},
    {"0061", "FileStruct Files (%s),%s"},
    {"0062", "Screen Files (%s),%s"},
    {"0063", "Print Document Files (%s),%s"},
    {"0064", "Script Files (%s),%s"},
    {"0065", "AppSelect Files (%s),%s"},
    {"0066", "Menu Files (%s),%s"},
    {"0067", "PDF Files (%s),%s"},
    {"0068", "Text Files (%s),%s"},
    {"0070", "Help"},
    {"0071", "Help Pages"},
    {"0072", "Help Page not defined"},
    {"0073", "Untitled Window #%s"},
    {"0074", "Variables and Functions"},
    {"0075", "About Box"},
    {"0077", "PgUp/PgDn Avail."},
    {"0080", "(Bigger than),(Smaller than),(Equal to),(From),(To)  ,(No Equal to)"},
    {"0081", "Report Limits Capture"},
    {"0082", "Device Selection"},
    {"0083", "Speed:,Parity:,Lines:,Width:,Step:,View:"},
    {"0084", "No Selection done"},
    {"0085", "Table Selection"},
    {"0086", "Limit Fields Selection"},
    {"0087", "Relational Update"},
    {"0088", "Target File"},
    {"0089", "Relative,Secuential,Delimited,List"},
    {"0090", "Database access"},
    {"0091", "'Host:':'A30'::%s,'Database:':'A30'::%s,'User:':'A30'::%s,'Password:':'P30'::%s,'Remember (Y/N):':'L1'"},
    {"0092", "'Host:':'A30'::%s,'Database:':'A30','User:':'A30'::'postgres','Password:':'P30'"},
    {"0093", "'Host:':'A30'::%s,'User:':'A30'::'postgres','Password:':'P30'"},
    {"0094", "'Relational Update Type:':'N1'"},
    {"0095", "'Target File:':'A255'::'%s','Append mode:':'L1'::'1'"},
    {"0096", "Fields Selection"},
    {"0097", "Save this Configuration?"},
    {"0098", "Transaction selector"},
    {"0099", "Update Expresion"},
    {"0100", "'Update Expresion:':'A256'"},
    {"0101", "Counted %s rows in %s"},
    {"0110", "'Reports','\tCreate New,[$]','\tReports,[$]%APNAME%report.ppn'"},
    {"0111", "'Transactions','\tExport','\t\tRelative,[$]4','\t\tSecuential,[$]20','\t\tDelimited,[$]52','\t\tList,[$]16404','\tImport','\t\tRelative,[$]5','\t\tSecuential,[$]21','\t\tDelimited,[$]53','\tIntern','\t\tCounter,[$]128','\t\tSelf Update,[$]1','\t\tRelational Update,[$]3','\t\tRelational Unupdate,[$]11','\t\tDeletion,[$]8','\tPredefinined,[$]0'"},
    {"0112", "Extern Program has terminated with error code %s"},
    {"0113", "'Document Title:':'A40','Multiline:':'L1','Avoid in Menu:':'L1'"},
    {"0114", "Report Selection"},
    {"0115", "Last session uncorrectly closed. Recovering data"},
    {"0116", "'New Database:':'A20'"},
    {"0117", "'January,February,March,April,May,June,July,August,September,October,November,December','[M] [D],[Y]'"},
    {"0118", "'Server Backup Folder:':'A50'::'%s','Lan Backup Folder:':'A50'::'%s'"},
    {"0119", "'Reorganization,Reorg'"},
    {"0120", "'Help','\tHelp,Help','\tAbout,Help About'"},
    {"0121", "Only Server Side Copy was done"},
    {"0130", "Exit,Print,Save"},
};

// The three built-in texts as they must be stored: entries joined by tabs, the first text
// beginning with a tab, every text ending with one.
std::string ExpectedCatalogText(int which) {
  // Only the first text starts with a tab. The second starts directly with "0040 " and the third
  // with "0090 ".
  std::string text = which == 0 ? "\t" : "";
  for (const Entry& entry : kBuiltIn) {
    // Held as std::string so that < below compares characters, not pointers. With four digits in
    // each code, text order is also number order.
    const std::string code = entry.code;
    // Codes below 0040 belong to the first text, 0040 to 0089 to the second, and the rest to the
    // third. So "0089" gives 1 and "0090" gives 2.
    const int group = code < "0040" ? 0 : code < "0090" ? 1 : 2;
    if (group != which) continue;
    text += code + " " + entry.text + "\t";
  }
  return text;
}

// Gives each test a device root, an environment, the language EN and a catalogue that has not yet
// been chosen.
class CatalogTest : public DeviceRootTest {
 protected:
  void SetUp() override {
    DeviceRootTest::SetUp();
    // The catalogue outlives a single test, so without this reset a file loaded by an earlier test
    // could still answer here.
    MessageCatalogReset();
    // This writes the language into the environment, so it must follow the base class SetUp. It is
    // also why the tests name their file VL_LANG_EN.MSJ.
    ASSERT_EQ(SetDefaultLanguage(), 0);
  }
  void TearDown() override {
    // Forgets a loaded language file before the base class takes down the root it came from.
    MessageCatalogReset();
    DeviceRootTest::TearDown();
  }

  // Writes a file under the device root (relative Linux path).
  void WriteFile(const std::string& relative, const std::string& bytes) {
    const std::filesystem::path path = std::filesystem::path(root_) / relative;
    std::filesystem::create_directories(path.parent_path());
    // Binary mode keeps line ends and single-byte accented letters exactly as the test spells
    // them. The stream closes when the function returns, so the file is complete before any
    // lookup.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
  }
  // MessageText returns a view; copying it into a std::string lets a result outlive later lookups
  // and a reload of the catalogue.
  std::string Text(const std::string& code) { return Str(MessageText(View(code))); }

};

// Comparing the three stored texts whole also catches an extra entry or a misplaced separator,
// which looking up known codes one by one would not show.
TEST_F(CatalogTest, BuiltInTextsAreStoredByteForByte) {
  for (int which = 0; which < 3; ++which) {
    EXPECT_EQ(Str(kBuiltInCatalog[which]), ExpectedCatalogText(which)) << "text " << which + 1;
  }
}

TEST_F(CatalogTest, EveryBuiltInEntryIsFoundByItsCode) {
  for (const Entry& entry : kBuiltIn) {
    EXPECT_EQ(Text(entry.code), entry.text) << "code " << entry.code;
  }
  // With no language file under the root, the first lookup settled on the built-in texts and
  // recorded that state.
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kBuiltIn);
}

TEST_F(CatalogTest, CodesWithoutAnEntryGiveTheEmptyText) {
  // The list mixes gaps between entries (0069, 0102), codes above the last entry 0130, zero,
  // letters, a short code and no code at all. "1" finds nothing although 0001 exists, so codes are
  // not padded with zeros.
  for (const char* code : {"0069", "0076", "0078", "0079", "0102", "0105", "0109", "0122",
                           "0129", "0131", "1001", "1005", "9999", "0000", "abcd", "1", ""}) {
    EXPECT_EQ(Text(code), "") << "code " << code;
  }
}

TEST_F(CatalogTest, LookupExamples) {
  EXPECT_EQ(Text("0012"), "Information Message");
  EXPECT_EQ(Text("0005"), "Process Completed Succesfully");
  EXPECT_EQ(Text("0069"), "");
  // Whatever follows the code and a space is an inline default. 0999 has no entry, so the caller
  // gets "Some text" back.
  EXPECT_EQ(Text("0999 Some text"), "Some text");
  // An inline default wins over the built-in text while no language file is loaded.
  EXPECT_EQ(Text("0012 Own title"), "Own title");
  const std::string close = Text("0033");
  // The literal is split because a hex escape takes in all the hex digits that follow it, and the
  // D of "Do" is one. The entry has \n before \r, and that order must survive.
  EXPECT_NE(close.find("Copies\n\r\xBF" "Do"), std::string::npos);
  // Lookups are views: nothing is left on the string area.
  const AreaMark top = AreaTop();
  MessageText("0110");
  EXPECT_EQ(AreaTop(), top);
}

TEST_F(CatalogTest, TabsInsideQuotesStayInTheText) {
  // A tab ends an entry only outside single quotes. Stopping at the first tab would return just
  // "'Help','" for this code.
  EXPECT_EQ(Text("0120"), "'Help','\tHelp,Help','\tAbout,Help About'");
}

TEST_F(CatalogTest, WorksBeforeTheEnvironmentExists) {
  (void)EnvDestroy();
  // The reset is needed after the environment has gone, so that this lookup starts with no choice
  // made.
  MessageCatalogReset();
  EXPECT_EQ(Text("0001"), "Unable to initialize String area");
  // Nothing was tried yet: the language file is looked for once the environment exists.
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kNotTried);
  // Puts an environment back, since TearDown still runs after this test.
  ASSERT_EQ(EnvCreate(), 0);
}

TEST_F(CatalogTest, LanguageFileReplacesTheBuiltInTexts) {
  WriteFile("VL_LANG_EN.MSJ", "0001 Uno\r\n0003 Tres\r\n");
  EXPECT_EQ(Text("0001"), "Uno");
  // 0002 lies within the file's range 1 to 3 but has no line there. It gives the empty text, not
  // the built-in one, so a loaded file replaces its whole range.
  EXPECT_EQ(Text("0002"), "");
  EXPECT_EQ(Text("0003"), "Tres");
  const MessageCatalog& catalog = CurrentMessageCatalog();
  EXPECT_EQ(catalog.state, CatalogState::kLoaded);
  EXPECT_EQ(catalog.first_code, 1);
  EXPECT_EQ(catalog.last_code, 3);
  // The texts are stored end to end with no separator: "Uno" fills bytes 0 to 2 and "Tres" bytes 3
  // to 6. Only the offsets kept per code tell where one ends.
  EXPECT_EQ(Str(EnvRead(env::kSystemTexts, env::kMessageTexts)), "UnoTres");
  // The line queue must be empty again after a load, with none of the file's lines left in it.
  EXPECT_EQ(EnvCount(env::kLineQueue), 0);
  // Codes outside the file's range take their inline default or built-in text.
  EXPECT_EQ(Text("0012"), "Information Message");
  EXPECT_EQ(Text("0999 Some text"), "Some text");
}

TEST_F(CatalogTest, FileTextWinsOverInlineDefault) {
  WriteFile("VL_LANG_EN.MSJ", "0998 Eight\n0999 Nine\n");
  // 0999 is inside the file's range 998 to 999, so the file answers before the inline default is
  // considered.
  EXPECT_EQ(Text("0999 Some text"), "Nine");
}

TEST_F(CatalogTest, LanguageFileOfTheLanguageInEffectInTheDocumentFolder) {
  std::ifstream fixture(ZUDA_FIXTURES "/messages/VL_LANG_ES.MSJ", std::ios::binary);
  ASSERT_TRUE(fixture.good());
  const std::string bytes((std::istreambuf_iterator<char>(fixture)), {});
  WriteFile("Apps/Demo/vl_lang_es.msj", bytes);
  // A decoy in the root: if the language or the document folder were ignored, 0012 would come back
  // as "wrong file".
  WriteFile("VL_LANG_EN.MSJ", "0012 wrong file\n");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("ES")), 0);
  // The path is in capitals with backslashes while the folder on disk is Apps/Demo, so the file is
  // found only if letter case is ignored. Both environment writes must come before the first
  // lookup, which picks the file.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\APPS\\DEMO")), 0);

  EXPECT_EQ(Text("0011"), "Ss,Nn");
  // The accented letter is the single Latin-1 byte \xF3 and must come back unchanged, not
  // converted to UTF-8.
  EXPECT_EQ(Text("0012"), "Mensaje de informaci\xF3n");
  EXPECT_EQ(Text("0013"), "Ocurri\xF3 un error");
  EXPECT_EQ(Text("0014"), "");                       // "0014" line without text
  EXPECT_EQ(Text("0016"), "Primera l\xEDnea\r\nSegunda");  // "\n" is a line break
  EXPECT_EQ(Text("0017"), "");                       // skipped code between two lines
  EXPECT_EQ(Text("0018"), "separado por dos puntos");    // any separating character
  EXPECT_EQ(Text("0019"), ",.'0123456789,-D',' NS','  ,NO,SI'");
  EXPECT_EQ(Text("0020"), "Cancelar");
  EXPECT_EQ(Text("0010"), "Not defined");            // below the file's first code
  EXPECT_EQ(Text("0022"), "File Maintenance,Data Capture");  // above its last code
}

TEST_F(CatalogTest, TheCatalogueIsChosenOncePerRun) {
  // This lookup finds no file and fixes the choice on the built-in texts. The file written next is
  // therefore ignored until the reset.
  EXPECT_EQ(Text("0001"), "Unable to initialize String area");
  WriteFile("VL_LANG_EN.MSJ", "0001 Uno\n");
  EXPECT_EQ(Text("0001"), "Unable to initialize String area");
  MessageCatalogReset();
  EXPECT_EQ(Text("0001"), "Uno");
}

TEST_F(CatalogTest, HeldUntilLoadedThenLoadedAgainForAnotherLanguage) {
  WriteFile("VL_LANG_EN.MSJ", "0001 Uno\n");
  WriteFile("Apps/vl_lang_es.msj", "0001 Una\n0002 Dos\n");
  // Held: the built-in texts answer and no file is looked for, not even on a lookup.
  MessageCatalogHold();
  // After a hold the state is already kBuiltIn rather than kNotTried, so this lookup does not
  // start a search although a fitting file exists.
  EXPECT_EQ(Text("0001"), "Unable to initialize String area");
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kBuiltIn);
  MessageCatalogLoad();
  EXPECT_EQ(Text("0001"), "Uno");
  // Another language in another folder: its file replaces the loaded one.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("ES")), 0);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\Apps")), 0);
  // An explicit load reads the language and folder afresh even when a catalogue is already loaded,
  // which a plain lookup does not do.
  MessageCatalogLoad();
  EXPECT_EQ(Text("0001"), "Una");
  EXPECT_EQ(Text("0002"), "Dos");
  // A language without a file: the built-in texts, and the old store is given back.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("FR")), 0);
  MessageCatalogLoad();
  // "Dos" from the Spanish file must be gone. A failed search for a new file falls back to the
  // built-in texts instead of keeping the previous language.
  EXPECT_EQ(Text("0002"), "Unable to Complete Initialization");
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kBuiltIn);
  EXPECT_EQ(Str(EnvRead(env::kSystemTexts, env::kMessageTexts)), "");
  EXPECT_EQ(EnvCount(env::kLineQueue), 0);
}

TEST_F(CatalogTest, LinesThatAreNotCodedOrOutOfOrderAreIgnored) {
  // Accepted codes must rise from line to line. Here 0005, 0006 and 0007 are taken, and the
  // comment, the blank line, 0000, the letters, 0003 and the second 0005 are passed over.
  WriteFile("VL_LANG_EN.MSJ",
            "; a comment line\n"
            "\n"
            "0000 zero\n"
            "0005 five\n"
            "abcd letters\n"
            "0003 three\n"  // below the previous code
            "0005 again\n"  // the same code again
            "0006\n"        // a code without text
            "0007 seven\\n\n");
  EXPECT_EQ(Text("0005"), "five");
  // The file's range starts at 5, so 3 is outside it and the built-in text answers.
  EXPECT_EQ(Text("0003"), "Memory Leaks Detected");
  EXPECT_EQ(Text("0006"), "");
  // The file holds a backslash and the letter n, which loading turns into a carriage return and
  // line feed. The real line end after them is not part of the text.
  EXPECT_EQ(Text("0007"), "seven\r\n");
  EXPECT_EQ(CurrentMessageCatalog().first_code, 5);
  EXPECT_EQ(EnvCount(env::kLineQueue), 0);
}

TEST_F(CatalogTest, OnlyTwoHundredFiftySixCodesFromTheFirstHaveOffsets) {
  WriteFile("VL_LANG_EN.MSJ", "0001 first\n0256 last kept\n0257 beyond\n");
  // Offsets cover 256 codes counted from the file's first one, so a file starting at 0001 reaches
  // 1 + 255 = 256.
  EXPECT_EQ(Text("0256"), "last kept");
  EXPECT_EQ(Text("0100"), "");  // a gap inside the file's range is empty, not built-in
  EXPECT_EQ(Text("0257"), "");
  // 0257 is treated as outside the file: its line "beyond" is ignored and the inline default is
  // used.
  EXPECT_EQ(Text("0257 default"), "default");
  EXPECT_EQ(CurrentMessageCatalog().last_code, 256);
  EXPECT_EQ(CurrentMessageCatalog().offset_count, 256);
}

TEST_F(CatalogTest, AFileOf256LinesOrMoreIsNotUsed) {
  std::string lines;
  // Builds 255 lines with codes 1001 to 1255, the longest file that is still accepted.
  for (int i = 1; i <= 255; ++i) lines += std::to_string(1000 + i) + " text\n";
  WriteFile("VL_LANG_EN.MSJ", lines);
  EXPECT_EQ(Text("1255"), "text");
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kLoaded);

  // Code 1256 would still fit the 256 offsets counted from 1001, so it is the number of lines, now
  // 256, that rules the file out.
  WriteFile("VL_LANG_EN.MSJ", lines + "1256 text\n");
  MessageCatalogReset();
  // The file is refused as a whole, not cut short: even its first code is unknown, and the
  // built-in texts answer again.
  EXPECT_EQ(Text("1001"), "");
  EXPECT_EQ(Text("0012"), "Information Message");
  EXPECT_EQ(CurrentMessageCatalog().state, CatalogState::kBuiltIn);
  // Lines read before the file was refused must be taken off the queue too.
  EXPECT_EQ(EnvCount(env::kLineQueue), 0);
}

TEST_F(CatalogTest, ItemsAlreadyInTheLineQueueAreLeftAlone) {
  // An item queued before the load stands for another user of the same queue. Loading may remove
  // only the lines it added itself, so this one must still be at position 0 afterwards.
  ASSERT_EQ(EnvAppend(env::kLineQueue, Lit("someone else's line")), 0);
  WriteFile("VL_LANG_EN.MSJ", "0001 Uno\n");
  EXPECT_EQ(Text("0001"), "Uno");
  ASSERT_EQ(EnvCount(env::kLineQueue), 1);
  EXPECT_EQ(Str(EnvRead(env::kLineQueue, 0)), "someone else's line");
}

TEST_F(CatalogTest, LanguageCatalogFileName) {
  const AreaMark top = AreaTop();
  EXPECT_EQ(Str(LanguageCatalogFileName()), "VL_LANG_EN.MSJ");
  // Unlike a message lookup, the file name is built on the string area and takes up one entry
  // there.
  EXPECT_EQ(AreaTop(), top + 1);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, Lit("\\My Documents")), 0);
  EXPECT_EQ(Str(LanguageCatalogFileName()), "\\My Documents\\VL_LANG_EN.MSJ");
  // With an empty document path the name carries neither a folder nor a leading backslash.
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kDocPath, kEmptyText), 0);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, kEmptyText), 0);
  // An empty language turns into "*" in the name.
  EXPECT_EQ(Str(LanguageCatalogFileName()), "VL_LANG_*.MSJ");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("ENGLISH")), 0);
  // "VL_LANG_" has 8 characters and "ENGLISH" 7, which fills all 15, so the extension is lost. The
  // limit applies to the file name alone, as the longer name with a folder above came back whole.
  EXPECT_EQ(Str(LanguageCatalogFileName()), "VL_LANG_ENGLISH");  // cut to 15 characters
}

TEST_F(CatalogTest, LanguageFileNames) {
  struct Case {
    const char* name;
    uint16_t language;
    const char* expected;
  };
  // The language suffix goes before the first dot of the file name, or at its end when there is no
  // dot. Dots in the folder part do not count, as \My.Docs shows. Numbers 1 to 5 give en, es, fr,
  // de and it; 0 and 6 leave the name alone.
  const Case cases[] = {
      {"HELP.HLP", 2, "HELP_es.HLP"},
      {"HELP.HLP", kLanguageInEffect, "HELP_en.HLP"},
      {"A.B.HLP", 2, "A_es.B.HLP"},
      {"HELP.HLP", 5, "HELP_it.HLP"},
      {"HELP.HLP", 0, "HELP.HLP"},
      {"HELP.HLP", 6, "HELP.HLP"},
      {"README", 4, "README_de"},
      {"\\My.Docs\\HELP.HLP", 3, "\\My.Docs\\HELP_fr.HLP"},
      {"", 1, "_en"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Str(LanguageFileName(StrFromC(c.name), c.language)), c.expected)
        << c.name << " " << c.language;
  }
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("es")), 0);
  EXPECT_EQ(Str(LanguageFileName(Lit("HELP.HLP"), kLanguageInEffect)), "HELP_es.HLP");
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("PT")), 0);
  // PT is not among the known languages, so it counts as number 0 and no suffix is added.
  EXPECT_EQ(Str(LanguageFileName(Lit("HELP.HLP"), kLanguageInEffect)), "HELP.HLP");
  // An error value passed in place of a name comes back as it was, with its code 164 still in the
  // length field.
  EXPECT_EQ(LanguageFileName(ErrStr(164), 2).length, 164);
}

TEST_F(CatalogTest, LanguageNumbersAndDefault) {
  EXPECT_EQ(LanguageNumber(Lit("EN")), 1);
  EXPECT_EQ(LanguageNumber(Lit("IT")), 5);
  // Letter case does not matter, while an unknown language and an empty one both give 0.
  EXPECT_EQ(LanguageNumber(Lit("fr")), 3);
  EXPECT_EQ(LanguageNumber(Lit("PT")), 0);
  EXPECT_EQ(LanguageNumber(kEmptyText), 0);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kLangModule, Lit("DE")), 0);
  EXPECT_EQ(CurrentLanguageNumber(), 4);
  // The default is written over a language already set: DE from the line above becomes EN.
  ASSERT_EQ(SetDefaultLanguage(), 0);
  EXPECT_EQ(Str(EnvRead(env::kRuntime, env::kLangModule)), "EN");
}

}  // namespace
}  // namespace zuda
