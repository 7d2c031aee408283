// The data dictionary: loading hand-written DICC.DAT / REL.DAT files and the questions about
// files, paths, fields, field references, keys and relations.
#include "data/dictionary.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "expr/store.h"
#include "platform/root_fixture.h"
#include "support/strval_text.h"

namespace zuda {
namespace {

// Reads in binary mode so that the CR LF line ends of the fixture reach the loader unchanged. The
// stream state is not checked: a wrong name gives an empty string, and the test then fails later,
// in the load or in its counts.
std::string Fixture(const std::string& name) {
  std::ifstream in(std::string(ZUDA_FIXTURES) + "/data/dict/" + name, std::ios::binary);
  std::stringstream content;
  content << in.rdbuf();
  return content.str();
}

// A field line: width in columns 10-12, type in column 14, name from column 15.
std::string FieldLine(int width, char type, const std::string& name) {
  // The text before the name is 14 characters: "01", seven blanks, three for the width, a blank
  // and the type; with the closing zero that makes 15 of the 16 bytes. A width above 999 would
  // take a fourth column and push the type out of column 14.
  char columns[16];
  std::snprintf(columns, sizeof columns, "01       %3d %c", width, type);
  return std::string(columns) + name;
}

// Base of the dictionary tests: an empty dictionary over a new store, with files put below the
// device root. Nothing is loaded yet, so a test can choose between fixture files (PutFixtures,
// then Load) and lines written in the test itself (LoadText).
class DictionaryTest : public DeviceRootTest {
 protected:
  // The dictionary is forgotten before the store is made, so no state of an earlier test is
  // carried into the new tables. The pending message is cleared last, so that a text read by a
  // test comes from that test.
  void SetUp() override {
    DeviceRootTest::SetUp();
    DictionaryForget();
    ASSERT_EQ(StoreInitialise(), 0);
    ClearPendingMessage();
  }
  // The hook is global and would otherwise be called by the loads of later tests. The dictionary
  // is emptied while the store still stands, because its entries live in the store's record slots
  // and environment sections.
  void TearDown() override {
    SetFileDeclaredHook(nullptr);
    DictionaryReset();
    StoreTeardown();
    DeviceRootTest::TearDown();
  }

  // Copies fixture files into the application folder \apps.
  void PutFixtures(std::initializer_list<const char*> names) {
    for (const char* name : names) Put(std::string("apps/") + name, Fixture(name));
  }
  // The prefix is the start of both file names: "ZU" reads ZUDICC.DAT and, where there is one,
  // ZUREL.DAT. The result is handed back unchecked, since many tests expect a failure.
  ErrCode Load(const char* prefix) {
    return LoadDictionary(StrFromC(prefix), Lit("\\apps"), kDefaultDataFolder);
  }
  // Without rel no TTREL.DAT is written, but one put by an earlier call in the same test is not
  // removed either. A test that needs a load without relations must therefore not have passed rel
  // before.
  ErrCode LoadText(const std::string& dicc, const std::string& rel = "") {
    Put("apps/TTDICC.DAT", dicc);
    if (!rel.empty()) Put("apps/TTREL.DAT", rel);
    return Load("TT");
  }
  std::string Pending() { return Str(PendingMessage()); }
};

// ---- the shop fixture ---------------------------------------------------------------------------

class ShopTest : public DictionaryTest {
 protected:
  // Each shop test starts from the loaded ZU dictionary: three files with 12 fields and 4 keys.
  // The ASSERT stops a test whose load failed, which would otherwise report a long row of wrong
  // answers.
  void SetUp() override {
    DictionaryTest::SetUp();
    PutFixtures({"ZUDICC.DAT", "ZUREL.DAT"});
    ASSERT_EQ(Load("ZU"), 0) << Pending();
  }
};

TEST_F(ShopTest, FilesAndCounters) {
  struct Case {
    uint16_t f;
    const char* name;
    const char* folder;
    uint8_t code;
    uint16_t fields, length, keys;
  };
  // The length is the sum of the field widths: for clientes 6 + 30 + 10 + 8 = 54. The folder is
  // expected with its forward slash, as FileFolder does not normalise it; that happens when
  // FilePath builds a path.
  const Case cases[] = {
      {1, "clientes", "\\Data\\Shop/sub", 1, 4, 54, 2},
      {2, "articulos", "\\My Documents", 2, 3, 32, 1},
      {3, "pedidos", "\\My Documents", 3, 5, 25, 1},
  };
  ASSERT_EQ(DictFileCount(), 3);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.f);
    EXPECT_EQ(Str(FileLogicalName(c.f)), c.name);
    EXPECT_EQ(Str(FileFolder(c.f)), c.folder);
    FileDef def;
    ASSERT_TRUE(FileDefOf(c.f, &def));
    EXPECT_EQ(def.file_number, c.f);
    EXPECT_EQ(def.file_code, c.code);
    EXPECT_EQ(def.field_count, c.fields);
    EXPECT_EQ(def.record_length, c.length);
    EXPECT_EQ(def.key_count, c.keys);
    EXPECT_EQ(FileFieldCount(c.f), c.fields);
    EXPECT_EQ(FileRecordLength(c.f), c.length);
    EXPECT_EQ(FileKeyCount(c.f), c.keys);
  }
  const DictionaryCounters counts = DictionaryCounts();
  EXPECT_EQ(counts.file_count, 3);
  EXPECT_EQ(counts.field_total, 12);
  EXPECT_EQ(counts.key_total, 4);
  // File 3 has a key as well, but it is the default one, and that does not move this counter on
  // from 2.
  EXPECT_EQ(counts.last_keyed_file, 2);
  // Slots and sections hold one entry per file, field and key.
  EXPECT_EQ(RecordCount(dictslot::kFiles), 3);
  EXPECT_EQ(RecordCount(dictslot::kFields), 12);
  EXPECT_EQ(RecordCount(dictslot::kKeyCounts), 4);
  EXPECT_EQ(RecordCount(dictslot::kKeySegments), 4);
  EXPECT_EQ(EnvCount(dictsec::kFieldNames), 12);

  // The out pointer is null here, so a number outside 1 to 3 has to be refused before anything is
  // written through it.
  EXPECT_FALSE(FileDefOf(0, nullptr));
  EXPECT_FALSE(FileDefOf(4, nullptr));
  EXPECT_EQ(FileFieldCount(4), 0);
  (void)SetIntegerVar(sysint::kCurFil, 2);
  // 255 stands for the current file: with kCurFil at 2 the answers are those of articulos, one key
  // and 32 bytes.
  EXPECT_EQ(FileKeyCount(255), 1);
  EXPECT_EQ(FileRecordLength(255), 32);
}

TEST_F(ShopTest, Fields) {
  struct Case {
    uint16_t f, n;
    const char* name;
    uint16_t offset, width;
    char type;
  };
  // Offsets count from 0 and each field starts where the one before it ends: NOMBRE at 6, SALDO at
  // 6 + 30 = 36, FECHA at 36 + 10 = 46. The last field closes the record, as CANT does with 19 + 6
  // = 25.
  const Case cases[] = {
      {1, 1, "CODIGO", 0, 6, 'A'},   {1, 2, "NOMBRE", 6, 30, 'A'},
      {1, 3, "SALDO", 36, 10, '2'},  {1, 4, "FECHA", 46, 8, 'D'},
      {2, 1, "CODART", 0, 4, 'A'},   {2, 3, "PRECIO", 24, 8, '2'},
      {3, 2, "N_LINE", 6, 3, 'N'},   {3, 5, "CANT", 19, 6, '2'},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(Str(FieldName(c.f, c.n)), c.name);
    EXPECT_EQ(FieldOffset(c.f, c.n), c.offset);
    EXPECT_EQ(FieldWidth(c.f, c.n), c.width);
    EXPECT_EQ(FieldType(c.f, c.n), c.type);
    EXPECT_EQ(FieldNumberByName(c.f, StrFromC(c.name)), c.n);
    FieldDef def;
    ASSERT_EQ(FieldDefOf(c.f, c.n, &def), 0);
    EXPECT_EQ(def.file_number, c.f);
    EXPECT_EQ(def.field_number, c.n);
    EXPECT_EQ(def.offset, c.offset);
    EXPECT_EQ(def.width, c.width);
    EXPECT_EQ(def.type, c.type);
    EXPECT_EQ(def.result, 0);
  }
  // Exact, case-sensitive names; missing fields answer empty.
  EXPECT_EQ(FieldNumberByName(1, Lit("codigo")), kNotFound);
  EXPECT_EQ(FieldNumberByName(2, Lit("CODIGO")), kNotFound);
  EXPECT_EQ(Str(FieldName(1, 5)), "");
  // A file number that does not exist gives width 0, not an error. A caller that must tell the two
  // apart uses FieldDefOf, which returns a code and leaves a message.
  EXPECT_EQ(FieldWidth(9, 1), 0);
  FieldDef def;
  EXPECT_EQ(FieldDefOf(1, 5, &def), err::kDataOutBound);
  EXPECT_EQ(Pending(), "(File:1, Field:5)");
}

TEST_F(ShopTest, Keys) {
  struct Case {
    uint16_t f, k;
    std::vector<KeySegment> segments;
    std::vector<uint16_t> fields;
    uint16_t length;
  };
  // Segments stand in key order, not in record order: key 2 of clientes takes the 30 bytes of
  // NOMBRE at 6 first and then the 6 bytes of CODIGO at 0, 36 bytes together. Starts count from 0.
  const std::vector<Case> cases = {
      {1, 1, {{0, 6}}, {1}, 6},
      {1, 2, {{6, 30}, {0, 6}}, {2, 1}, 36},
      {2, 1, {{0, 4}}, {1}, 4},
      {3, 1, {{0, 9}}, {1}, 9},  // default key: up to and including N_LINE
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << "/" << c.k);
    const KeyDef key = KeySegments(c.f, c.k);
    ASSERT_EQ(key.segment_count, c.segments.size());
    for (size_t s = 0; s < c.segments.size(); ++s) {
      EXPECT_EQ(key.segments[s].start, c.segments[s].start);
      EXPECT_EQ(key.segments[s].length, c.segments[s].length);
    }
    uint16_t fields[kMaxKeySegments];
    // The 9 is a value no key here has, so a call that forgot to set the count would show.
    uint16_t count = 9;
    ASSERT_EQ(KeyFields(c.f, c.k, fields, &count), 0);
    EXPECT_EQ(std::vector<uint16_t>(fields, fields + count), c.fields);
    // The third argument limits how many segments are added up. 0 and any number above the segment
    // count both mean the whole key, whereas 1 on key 2 of clientes gives the 30 bytes of NOMBRE
    // alone.
    EXPECT_EQ(KeyLength(c.f, c.k, 0), c.length);
    EXPECT_EQ(KeyLength(c.f, c.k, 0xFFFF), c.length);
  }
  EXPECT_EQ(KeyLength(1, 2, 1), 30);
  // The answer is the key whose first segment is the field. CODIGO is also the second segment of
  // key 2, yet key 1 is returned; SALDO leads no key and gives 0.
  EXPECT_EQ(KeyLedByField(1, 1), 1);
  EXPECT_EQ(KeyLedByField(1, 2), 2);
  EXPECT_EQ(KeyLedByField(1, 3), 0);
  EXPECT_EQ(KeySegments(1, 3).segment_count, 0);
  EXPECT_EQ(KeySegments(4, 1).segment_count, 0);
  uint16_t fields[kMaxKeySegments];
  uint16_t count = 9;
  // Keys count from 1, so 0 is refused. The count is still set to 0, which keeps a caller that
  // loops over the fields without looking at the result from reading unset entries.
  EXPECT_EQ(KeyFields(1, 0, fields, &count), err::kDataOutBound);
  EXPECT_EQ(count, 0);
}

TEST_F(ShopTest, Relations) {
  // An entry reads target file, R, relation number, K, key number, = and expression, with a colon
  // between entries. The target 13 is kept although the dictionary has three files; the target of
  // a relation need not be declared.
  EXPECT_EQ(Str(RelationText(1)), "13R1K2=X{1}:3R1K1=CODIGO{1}");
  EXPECT_EQ(Str(RelationText(3)), "1R1K1=CODIGO{3}:2R1K1='CODART{3}'");
  struct Case {
    uint16_t f, t, r, key;
    const char* expression;
  };
  // Key 0 with an empty expression means that there is no such relation. The search has to match a
  // whole entry: looking for "3R1K" anywhere in the text of file 1 would hit the tail of "13R1K2"
  // and answer key 2 instead of 1.
  const Case cases[] = {
      {1, 3, 1, 1, "CODIGO{1}"},  // not the 3R1K inside 13R1K2
      {1, 13, 1, 2, "X{1}"},
      {3, 1, 1, 1, "CODIGO{3}"},
      {3, 2, 1, 1, "CODART{3}"},  // quotes removed
      {2, 1, 2, 2, "CODART{2}"},  // from REL.DAT
      {2, 1, 1, 0, ""},
      {1, 3, 2, 0, ""},
      {9, 1, 1, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.f << "," << c.t << "," << c.r);
    EXPECT_EQ(RelationKeyNumber(c.f, c.t, c.r), c.key);
    const AreaMark mark = AreaTop();
    EXPECT_EQ(Str(RelationExpression(c.f, c.t, c.r)), c.expression);
    // Exactly one string is pushed on the string area, also when no relation is found and the text
    // is empty. Callers can thus release one level without looking at the result.
    EXPECT_EQ(AreaTop(), mark + 1);
    AreaRelease(mark);
  }
}

TEST_F(ShopTest, PathsOfEveryKind) {
  struct Case {
    uint16_t f;
    FilePathKind kind;
    const char* path;
  };
  // The mixed folder "\Data\Shop/sub" comes out with backslashes throughout, and the kind picks
  // the extension. kName is the exception, with neither folder nor extension.
  const Case cases[] = {
      {1, FilePathKind::kName, "clientes"},
      {1, FilePathKind::kData, "\\Data\\Shop\\sub\\clientes.FD"},
      {1, FilePathKind::kIndex, "\\Data\\Shop\\sub\\clientes.DIR"},
      {1, FilePathKind::kNdx, "\\Data\\Shop\\sub\\clientes.NDX"},
      {1, FilePathKind::kWork, "\\Data\\Shop\\sub\\clientes.TMP"},
      {1, FilePathKind::kText, "\\Data\\Shop\\sub\\clientes.TXT"},
      {2, FilePathKind::kData, "\\My Documents\\articulos.FD"},
      {3, FilePathKind::kIndex, "\\My Documents\\pedidos.DIR"},
  };
  for (const Case& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(Str(FilePath(c.f, c.kind)), c.path);
  }
  AreaFrame frame;
  (void)SetIntegerVar(sysint::kCompat, 2);
  // With kCompat at 2 the index kind answers .NDX where the table above expects .DIR. The variable
  // is read at the call, so no new load is needed.
  EXPECT_EQ(Str(FilePath(2, FilePathKind::kIndex)), "\\My Documents\\articulos.NDX");
  (void)SetIntegerVar(sysint::kCompat, 0);

  // The middle of a temporary name is not fixed, so just its two ends are checked. Starting with
  // "tmp" at position 0 also shows that no folder stands in front.
  const std::string temp = Str(FilePath(1, FilePathKind::kTemp));
  EXPECT_EQ(temp.rfind("tmp", 0), 0u) << temp;
  EXPECT_EQ(temp.substr(temp.size() - 4), ".TMP");
  EXPECT_EQ(EnvCount(env::kParamBlocks), 0);  // the parameter-block stack is left alone

  EXPECT_EQ(Str(FileList(FilePathKind::kName)), "clientes,articulos,pedidos");
  EXPECT_EQ(Str(FileList(FilePathKind::kData)),
            "\\Data\\Shop\\sub\\clientes.FD,\\My Documents\\articulos.FD,"
            "\\My Documents\\pedidos.FD");

  // An error travels inside the returned string value, and StrCheck takes the code out of it. The
  // 65535 in the message is 0xFFFF, the field number CheckFieldNumber accepts for a declared file
  // without a particular field.
  EXPECT_EQ(StrCheck(FilePath(4, FilePathKind::kData)), err::kDataOutBound);
  EXPECT_EQ(Pending(), "(File:4, Field:65535)");
  EXPECT_EQ(StrCheck(FilePath(1, static_cast<FilePathKind>(8))), err::kBadInputData);
  EXPECT_EQ(StrCheck(FilePath(1, static_cast<FilePathKind>(0))), err::kBadInputData);
}

TEST_F(ShopTest, FileNumbersAndTheCurrentFile) {
  (void)SetIntegerVar(sysint::kCurFil, 2);
  struct Case {
    const char* text;
    uint16_t f;
  };
  // Names match in either case, and an empty text means the current file. A numeric text keeps its
  // low byte: 257 - 256 = 1, and -1 becomes 255. An unknown name gives 0, which is no file number.
  const Case cases[] = {{"clientes", 1}, {"CLIENTES", 1}, {"Pedidos", 3}, {"3", 3},
                        {" 2", 2},       {"", 2},         {"nada", 0},    {"257", 1},
                        {"-1", 255}};
  for (const Case& c : cases) EXPECT_EQ(FileNumberOf(StrFromC(c.text)), c.f) << c.text;

  // The order of these calls matters. ResolveFile falls back to the current file for 0 or a number
  // past the last file and changes nothing; SelectCurrentFile falls back the same way, but makes a
  // valid number current, so the 3 comes last.
  EXPECT_EQ(ResolveFile(3), 3);
  EXPECT_EQ(ResolveFile(0), 2);
  EXPECT_EQ(ResolveFile(4), 2);
  EXPECT_EQ(SelectCurrentFile(4), 2);
  EXPECT_EQ(SelectCurrentFile(0), 2);
  EXPECT_EQ(SelectCurrentFile(3), 3);
  EXPECT_EQ(IntegerVar(sysint::kCurFil), 3);
}

TEST_F(ShopTest, ExactNamesWhenAuxStatBit8IsSet) {
  (void)SetIntegerVar(sysint::kAuxStat, 8);
  // The dictionary is loaded again because the bit acts on the names as they are stored: without
  // it CLIENTES is kept as "clientes", with it the capitals stay. Lookups then compare exactly,
  // also for the name inside the braces of a field reference.
  ASSERT_EQ(Load("ZU"), 0);
  EXPECT_EQ(Str(FileLogicalName(1)), "CLIENTES");
  EXPECT_EQ(FileNumberOf(Lit("CLIENTES")), 1);
  EXPECT_EQ(FileNumberOf(Lit("clientes")), 0);
  EXPECT_EQ(ResolveFieldRef(Lit("CODIGO{clientes}")).result, err::kFileOutBound);
}

TEST_F(ShopTest, ResolveFieldRef) {
  (void)SetIntegerVar(sysint::kCurFil, 3);
  struct Case {
    const char* text;
    ErrCode result;
    uint16_t file, field, offset, width;
    char type;
    const char* pending;  // null: not checked
  };
  // The failures show the order of the checks. Broken braces are a syntax error with file 0; then
  // comes an unknown file, also with file 0; a bad field comes last, when the file number is
  // already filled in. 99999 is held at 65535 instead of wrapping to 34463, and "4x" counts as a
  // name because it is not all digits.
  const Case cases[] = {
      {"CODIGO{1}", 0, 1, 1, 0, 6, 'A', nullptr},
      {"NOMBRE{clientes}", 0, 1, 2, 6, 30, 'A', nullptr},
      {"SALDO{CLIENTES}", 0, 1, 3, 36, 10, '2', nullptr},
      {"N_LINE{}", 0, 3, 2, 6, 3, 'N', nullptr},  // the current file
      {"{2}", 0, 2, 0, 0, 0, 'N', nullptr},       // the file alone
      {"{}", 0, 3, 0, 0, 0, 'N', nullptr},
      {"4{1}", 0, 1, 4, 46, 8, 'D', nullptr},  // digits: a field number
      {"CODART{ 2 }", 0, 2, 1, 0, 4, 'A', nullptr},
      {"5{1}", err::kDataOutBound, 1, 0, 0, 0, 0, "(File:1, Field:5)"},
      {"99999{1}", err::kDataOutBound, 1, 0, 0, 0, 0, "(File:1, Field:65535)"},
      {"0{1}", err::kSyntaxError, 1, 0, 0, 0, 0, "Field:0{1}"},
      {"NADA{1}", err::kSyntaxError, 1, 0, 0, 0, 0, "Field:NADA{1}"},
      {"4x{1}", err::kSyntaxError, 1, 0, 0, 0, 0, "Field:4x{1}"},
      {"NOMBRE", err::kSyntaxError, 0, 0, 0, 0, 0, "Field:NOMBRE"},
      {"NOMBRE{1", err::kSyntaxError, 0, 0, 0, 0, 0, "Field:NOMBRE{1"},
      {"NOMBRE}{1}", err::kSyntaxError, 0, 0, 0, 0, 0, nullptr},
      {"NOMBRE{1}x", err::kSyntaxError, 0, 0, 0, 0, 0, nullptr},
      {"", err::kSyntaxError, 0, 0, 0, 0, 0, "Field:"},
      {"NOMBRE{9}", err::kFileOutBound, 0, 0, 0, 0, 0, nullptr},
      {"NOMBRE{0}", err::kFileOutBound, 0, 0, 0, 0, 0, nullptr},
      {"NOMBRE{nada}", err::kFileOutBound, 0, 0, 0, 0, 0, nullptr},
      {"NOMBRE{1x}", err::kFileOutBound, 0, 0, 0, 0, 0, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    ClearPendingMessage();
    const AreaMark mark = AreaTop();
    const FieldRef ref = ResolveFieldRef(StrFromC(c.text));
    // The resolver may use the string area while it works, but must leave it at the height it
    // found, since its result is a plain struct and the caller has nothing to release.
    EXPECT_EQ(AreaTop(), mark);
    EXPECT_EQ(ref.result, c.result);
    EXPECT_EQ(ref.file_number, c.file);
    // After a failure the field columns of the table are mere filler; the result and the file
    // number are what a caller can rely on here.
    if (c.result == 0) {
      EXPECT_EQ(ref.field_number, c.field);
      EXPECT_EQ(ref.offset, c.offset);
      EXPECT_EQ(ref.width, c.width);
      EXPECT_EQ(ref.type, c.type);
    }
    if (c.pending != nullptr) {
      EXPECT_EQ(Pending(), c.pending);
    }
  }
  (void)SetIntegerVar(sysint::kCurFil, 0);
  // Empty braces need a current file: with kCurFil at 0 the same form that gave file 3 above is
  // refused.
  EXPECT_EQ(ResolveFieldRef(Lit("CODIGO{}")).result, err::kFileOutBound);
}

TEST_F(ShopTest, CheckFieldNumberAndReferenceTexts) {
  struct Case {
    uint16_t f, n;
    ErrCode result;
  };
  // Fields run from 1 to the field count, so 0 is refused while 0xFFFF passes as "no particular
  // field". That exception still needs a declared file: file 4 fails with it too.
  const Case cases[] = {{1, 1, 0},      {1, 4, 0},      {1, 0xFFFF, 0},
                        {3, 5, 0},      {1, 5, 168},    {1, 0, 168},
                        {0, 1, 168},    {4, 1, 168},    {4, 0xFFFF, 168}};
  for (const Case& c : cases) {
    ClearPendingMessage();
    EXPECT_EQ(CheckFieldNumber(c.f, c.n), c.result) << c.f << "," << c.n;
    if (c.result != 0) {
      EXPECT_EQ(Pending(), "(File:" + std::to_string(c.f) + ", Field:" + std::to_string(c.n) +
                               ")");
    }
  }
  AreaFrame frame;
  (void)SetIntegerVar(sysint::kCurFil, 2);
  EXPECT_EQ(Str(FieldRefText(1, 2)), "NOMBRE{1}");
  // File 0 looks the field up in the current file, here PRECIO of file 2, but writes empty braces,
  // so the text follows whichever file is current when it is resolved. Field 0 leaves the name out
  // and names the file alone.
  EXPECT_EQ(Str(FieldRefText(0, 3)), "PRECIO{}");
  EXPECT_EQ(Str(FieldRefText(3, 0)), "{3}");
  EXPECT_EQ(Str(FieldRefText(0, 0)), "{}");
  EXPECT_EQ(StrCheck(FieldRefText(1, 9)), err::kDataOutBound);
  EXPECT_EQ(StrCheck(FieldRefText(7, 0)), err::kDataOutBound);
  // The text round-trips through ResolveFieldRef.
  const FieldRef ref = ResolveFieldRef(FieldRefText(1, 3));
  EXPECT_EQ(ref.result, 0);
  EXPECT_EQ(ref.field_number, 3);
}

TEST_F(ShopTest, ResetEmptiesAndReloadStartsAfresh) {
  ASSERT_EQ(Load("ZU"), 0);  // a second load does not add to the first
  EXPECT_EQ(DictFileCount(), 3);
  EXPECT_EQ(DictionaryCounts().key_total, 4);
  // The load collects relation entries into one text per file, so entries left from the first load
  // would show up here twice.
  EXPECT_EQ(Str(RelationText(3)), "1R1K1=CODIGO{3}:2R1K1='CODART{3}'");
  DictionaryReset();
  EXPECT_EQ(DictFileCount(), 0);
  EXPECT_EQ(DictionaryCounts().field_total, 0);
  EXPECT_EQ(RecordCount(dictslot::kFields), 0);
  // The loop relies on the section numbers from kFileNames to kRelations being consecutive; a
  // section given a number outside that range would go unchecked.
  for (uint16_t s = dictsec::kFileNames; s <= dictsec::kRelations; ++s) EXPECT_EQ(EnvCount(s), 0);
  EXPECT_EQ(FileKeyCount(1), 0);
}

// ---- loading: errors and edge cases ---------------------------------------------------------

TEST_F(DictionaryTest, MissingDiccAndMissingRel) {
  EXPECT_EQ(Load("ZU"), err::kFileNotFound);
  EXPECT_EQ(Pending(), "ZUDICC.DAT[\\apps]");
  EXPECT_EQ(LastError().code, err::kFileNotFound);
  // A failed load is recorded in the error record as well as returned, and is filed under the data
  // file area.
  EXPECT_EQ(LastError().area, static_cast<uint16_t>(ErrorArea::kDataFile));
  EXPECT_EQ(DictFileCount(), 0);

  // Without REL.DAT the load succeeds.
  EXPECT_EQ(LoadText("01**01UNO\r\n" + FieldLine(3, 'A', "X") + "\r\n"), 0);
  EXPECT_EQ(DictFileCount(), 1);
  EXPECT_EQ(KeySegments(1, 1).segments[0].length, 3);  // default key: field 1
}

TEST_F(DictionaryTest, BrokenLines) {
  const std::string header = "01**01UNO\r\n";
  const std::string field = FieldLine(6, 'A', "CODE") + "\r\n";
  const std::string long_name(600, 'N');
  struct Case {
    const char* what;
    std::string dicc;
    ErrCode result;
    uint16_t files;
    uint16_t fields;  // of file 1
  };
  // A refused line ends the load, and what was declared before it stays: a field in front of the
  // header leaves 0 files, since the header is never reached. Key columns count from 1, so "   4
  // 6" covers columns 4 to 9 of a 6-byte record and is refused. Lines too short or with another
  // number are skipped without an error.
  const std::vector<Case> cases = {
      {"field before any header", field + header, err::kFileOutBound, 0, 0},
      {"key for an undeclared file", header + field + "32 <   1  6\r\n", err::kBadInputData, 1,
       1},
      {"relation for an undeclared file", header + field + "62 :2R1K1=A{1}\r\n",
       err::kBadFileNumber, 1, 1},
      {"width not a number", header + "01        x6 AX\r\n", err::kBadInputData, 1, 0},
      {"key group not a number", header + field + "31 <abcd  6\r\n", err::kBadInputData, 1, 1},
      {"key column 0", header + field + "31 <   0  6\r\n", err::kBadInputData, 1, 1},
      {"key length 0", header + field + "31 <   1  0\r\n", err::kBadInputData, 1, 1},
      {"key segment outside the record", header + field + "31 <   4  6\r\n",
       err::kBadInputData, 1, 1},
      {"header without a name", "01*\\x*01  \r\n", err::kBadInputData, 0, 0},
      {"header without a third item", "01*\\x\r\n", err::kBadInputData, 0, 0},
      {"short lines and lines of other numbers",
       header + "01\r\n05 short\r\n01         6 \r\n\r\n00 x\r\n91*a*01B\r\n99 x\r\nxx*a*01B\r\n" +
           field + "31 no bracket\r\n31 <\r\n",
       0, 1, 1},
      {"trailing blanks after the last key group", header + field + "31 <   1  6   \r\n", 0, 1,
       1},
      {"a line over 512 bytes is cut, its rest is no line",
       header + FieldLine(6, 'A', long_name + "01*\\evil*01EVIL") + "\r\n", 0, 1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ClearPendingMessage();
    EXPECT_EQ(LoadText(c.dicc), c.result) << Pending();
    EXPECT_EQ(DictFileCount(), c.files);
    EXPECT_EQ(FileFieldCount(1), c.fields);
    // Even a load that stopped halfway must give each declared file a key, so that code walking
    // the files never meets one without.
    for (uint16_t f = 1; f <= DictFileCount(); ++f) EXPECT_GE(FileKeyCount(f), 1);
    if (c.result != 0) {
      EXPECT_FALSE(Pending().empty());
    }
  }
  // The cut name keeps the first 512 bytes of its line.
  EXPECT_EQ(Str(FieldName(1, 1)), long_name.substr(0, 512 - 14));
}

TEST_F(DictionaryTest, RecordLengthNeverWraps) {
  std::string dicc = "01**01BIG\r\n";
  // Record lengths are 16 bits wide. 65 fields of 999 make 64935, which fits; the 66th would make
  // 65934, above 65535, so it is refused and neither the count nor the length includes it.
  for (int i = 0; i < 66; ++i) dicc += FieldLine(999, 'A', "F" + std::to_string(i)) + "\r\n";
  EXPECT_EQ(LoadText(dicc), err::kBadInputData);
  EXPECT_EQ(FileFieldCount(1), 65);
  EXPECT_EQ(FileRecordLength(1), 65 * 999);
}

TEST_F(DictionaryTest, FullEnvironmentTableEndsTheLoad) {
  std::string dicc = "01**01MANY\r\n";
  for (int i = 0; i < 2100; ++i) dicc += FieldLine(1, 'A', "F" + std::to_string(i)) + "\r\n";
  EXPECT_EQ(LoadText(dicc), err::kStrOutBound);
  // Every field that was added has its name.
  EXPECT_GT(FileFieldCount(1), 2000);
  // A field and its name are stored in different tables, and the names run out of room first.
  // Equal counts show that the field whose name found no room was not left behind without one.
  EXPECT_EQ(EnvCount(dictsec::kFieldNames), FileFieldCount(1));
  EXPECT_EQ(FileKeyCount(1), 1);
}

TEST_F(DictionaryTest, ThirtyFiles) {
  std::string dicc;
  for (int f = 1; f <= 30; ++f) {
    // The two digits repeat after ten files, so they cannot serve as the file number; that comes
    // from the order of the headers. File f gets one field of width f, which lets the length 30
    // identify the last file.
    dicc += "01**" + std::to_string(f % 10) + std::to_string(f % 10) + "F" + std::to_string(f) +
            "\r\n" + FieldLine(f, 'A', "X") + "\r\n";
  }
  EXPECT_EQ(LoadText(dicc), 0);
  EXPECT_EQ(DictFileCount(), 30);
  EXPECT_EQ(FileRecordLength(30), 30);
  EXPECT_EQ(FileNumberOf(Lit("F30")), 30);
  EXPECT_EQ(Str(FieldName(30, 1)), "X");

  // This load starts from an empty dictionary again, so the 30 files fit once more and the header
  // of the 31st is the line refused.
  EXPECT_EQ(LoadText(dicc + "01**31F31\r\n" + FieldLine(4, 'A', "Y") + "\r\n"),
            err::kFileOutBound);
  EXPECT_EQ(DictFileCount(), 30);
  EXPECT_EQ(FileFieldCount(30), 1);  // the field after the refused header went nowhere
  EXPECT_EQ(FileKeyCount(30), 1);
}

TEST_F(DictionaryTest, KeyLinesInAnyOrderStayWithTheirFile) {
  const std::string dicc = "01**01UNO\r\n" + FieldLine(4, 'A', "A") + "\r\n" +
                           FieldLine(4, 'A', "N_LINE") + "\r\n" + "01**02DOS\r\n" +
                           FieldLine(6, 'A', "B") + "\r\n" + "01**03TRES\r\n" +
                           FieldLine(2, 'A', "C") + "\r\n" + "32 <   1  6\r\n";
  // REL.DAT: a second key of file 1 after the keys of files 2 and 3, then one of file 2.
  const std::string rel = "31 <   5  4\n32 <   2  3\n";
  ASSERT_EQ(LoadText(dicc, rel), 0) << Pending();
  EXPECT_EQ(FileKeyCount(1), 2);
  EXPECT_EQ(FileKeyCount(2), 2);
  EXPECT_EQ(FileKeyCount(3), 1);
  struct Case {
    uint16_t f, k, start, length;
  };
  // File 1 has no key line in the DICC text, so it already holds its default key, 0 to 8 through
  // N_LINE, when REL.DAT adds "31 <   5  4" as key 2 with start 4. The late lines must not shift
  // the keys of files 2 and 3, although those were stored earlier.
  const Case cases[] = {{1, 1, 0, 8}, {1, 2, 4, 4}, {2, 1, 0, 6}, {2, 2, 1, 3}, {3, 1, 0, 2}};
  for (const Case& c : cases) {
    const KeyDef key = KeySegments(c.f, c.k);
    ASSERT_EQ(key.segment_count, 1) << c.f << "/" << c.k;
    EXPECT_EQ(key.segments[0].start, c.start) << c.f << "/" << c.k;
    EXPECT_EQ(key.segments[0].length, c.length) << c.f << "/" << c.k;
  }
  EXPECT_EQ(DictionaryCounts().key_total, 5);
}

TEST_F(DictionaryTest, LaterFilesGetTheirDefaultKeyAfterKeyOrRelationLines) {
  // The last lines are a key of file 1 and a relation; files 2 and 3 still get default keys,
  // and so does a file declared in REL.DAT.
  const std::string dicc = "01**01UNO\r\n" + FieldLine(3, 'A', "A") + "\r\n" + "01**02DOS\r\n" +
                           FieldLine(5, 'A', "B") + "\r\n" + "01**03TRES\r\n" + "31 <   1  3\r\n" +
                           "61 x:2R1K1=A{1}\r\n";
  const std::string rel = "01**04CUATRO\n" + FieldLine(7, 'N', "D") + "\n";
  ASSERT_EQ(LoadText(dicc, rel), 0) << Pending();
  ASSERT_EQ(DictFileCount(), 4);
  EXPECT_EQ(KeySegments(2, 1).segments[0].length, 5);
  EXPECT_EQ(KeySegments(3, 1).segment_count, 1);  // no fields: one empty segment
  EXPECT_EQ(KeySegments(3, 1).segments[0].length, 0);
  // The default key is the width of field D, 7: files declared in REL.DAT are completed just like
  // those of the DICC file.
  EXPECT_EQ(KeySegments(4, 1).segments[0].length, 7);
  EXPECT_EQ(RelationKeyNumber(1, 2, 1), 1);
}

TEST_F(DictionaryTest, Includes) {
  PutFixtures({"ABDICC.DAT", "CDDICC.DAT"});
  ASSERT_EQ(Load("AB"), 0) << Pending();
  const char* names[] = {"admin", "cuentas", "saldos", "final"};
  ASSERT_EQ(DictFileCount(), 4);
  for (uint16_t f = 1; f <= 4; ++f) EXPECT_EQ(Str(FileLogicalName(f)), names[f - 1]);
  EXPECT_EQ(Str(FileFolder(2)), "\\My Documents");
  EXPECT_EQ(Str(FileFolder(3)), "\\Adm");
  // The included dictionary numbers its files from its own first one: its key line 32 is a
  // key of SALDOS (file 3); the outer key line 32 after the include is one of FINAL (file 4).
  struct Case {
    uint16_t f, start, length;
  };
  const Case keys[] = {{1, 0, 4}, {2, 0, 10}, {3, 10, 8}, {4, 0, 2}};
  for (const Case& c : keys) {
    ASSERT_EQ(FileKeyCount(c.f), 1) << c.f;
    EXPECT_EQ(KeySegments(c.f, 1).segments[0].start, c.start) << c.f;
    EXPECT_EQ(KeyLength(c.f, 1, 0), c.length) << c.f;
  }
  EXPECT_EQ(Str(FieldName(3, 2)), "IMPORTE");
}

TEST_F(DictionaryTest, IncludeFailures) {
  // A missing include ends the load with its result.
  EXPECT_EQ(LoadText("01**01UNO\r\n01*$*00XY\r\n01**02DOS\r\n"), err::kFileNotFound);
  EXPECT_EQ(Pending(), "XYDICC.DAT[\\apps]");
  EXPECT_EQ(DictFileCount(), 1);

  // A dictionary that includes itself, and two that include each other.
  PutFixtures({"LPDICC.DAT", "LQDICC.DAT", "LRDICC.DAT"});
  // Each dictionary in a loop declares its file once before the repeat is refused: one for LP,
  // which includes itself, and two for the pair LQ and LR.
  EXPECT_EQ(Load("LP"), err::kBadInputData);
  EXPECT_EQ(DictFileCount(), 1);
  EXPECT_EQ(Load("LQ"), err::kBadInputData);
  EXPECT_EQ(DictFileCount(), 2);

  // Nesting deeper than the limit.
  for (int d = 1; d <= kMaxDictionaryDepth + 1; ++d) {
    Put("apps/D" + std::to_string(d) + "DICC.DAT",
        "01**01F" + std::to_string(d) + "\r\n01*$*00D" + std::to_string(d + 1) + "\r\n");
  }
  Put("apps/D" + std::to_string(kMaxDictionaryDepth + 2) + "DICC.DAT", "01**01LAST\r\n");
  EXPECT_EQ(Load("D1"), err::kBadInputData);
  EXPECT_EQ(DictFileCount(), kMaxDictionaryDepth);
}

// The hook is a plain function pointer and cannot carry a test object, hence the globals. There is
// no bounds check: 40 entries suffice for one load of at most 30 files, provided the count is set
// to 0 first.
uint16_t g_declared[40];
uint16_t g_declared_count = 0;
void recordDeclared(uint16_t file) noexcept { g_declared[g_declared_count++] = file; }

TEST_F(DictionaryTest, EveryDeclaredFileIsAnnounced) {
  g_declared_count = 0;
  // The hook has to be in place before the load, which calls it once for each file, in the order
  // of declaration.
  SetFileDeclaredHook(recordDeclared);
  PutFixtures({"ZUDICC.DAT", "ZUREL.DAT"});
  ASSERT_EQ(Load("ZU"), 0);
  ASSERT_EQ(g_declared_count, 3);
  for (uint16_t i = 0; i < 3; ++i) EXPECT_EQ(g_declared[i], i + 1);
}

TEST_F(DictionaryTest, FileNumberVariables) {
  PutFixtures({"ZUDICC.DAT", "ZUREL.DAT"});
  ASSERT_EQ(Load("ZU"), 0);
  // Makes an integer variable for a file under its logical name, holding its number, so an
  // expression can write articulos instead of 2.
  ASSERT_EQ(AssignFileNumberVariables(), 0);
  const VarRef ref = VarFind(Lit("articulos"));
  // Must be an ASSERT: the index is used on the next line, and kNotFound is no variable.
  ASSERT_NE(ref.index, kNotFound);
  EXPECT_EQ(IntegerVar(ref.index), 2);
}

}  // namespace
}  // namespace zuda
