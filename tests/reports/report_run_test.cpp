// Report runs over the demo application's clients: whole printed files, the limits loop, the
// passes and their end, copies, the device chooser, the report command, and the clean-up
// after every failure (device closed, file sets restored, nothing left loaded or allocated).
#include "reports/report_run.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/blocks.h"
#include "core/env_table.h"
#include "core/error_record.h"
#include "core/record_table.h"
#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "data/field_refs.h"
#include "data/index.h"
#include "devices/devices.h"
#include "expr/builtins.h"
#include "expr/eval.h"
#include "expr/functions.h"
#include "expr/hooks.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/headless.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "reports/layout.h"
#include "screens/windows.h"
#include "config/app_paths.h"
#include "reports/report_fixture.h"
#include "support/runtime_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;   // CODIGO A6, NOMBRE A30, SALDO 2-10, FECHA D8
constexpr uint16_t kArticles = 2;  // CODART A4, DESCR A20, PRECIO 2-8

std::string Fixture(const std::string& name) {
  return ReadFile(std::string(ZUDA_FIXTURES) + "/reports/run/" + name);
}

// Memory blocks of the report buffers' owner still held.
int ReportBlocksHeld() {
  int held = 0;
  for (uint16_t i = 0; i < kBlockTableCapacity; ++i) {
    BlockEntry entry;
    if (BlockEntryAt(i, &entry) == 0 && entry.data != nullptr &&
        entry.owner == owner::kReportBuffers) {
      ++held;
    }
  }
  return held;
}

// A scripted limits dialog: each call takes the next answer; an answer with the result 0 is a
// confirmed dialog whose values are remembered as Accept remembers them.
struct ScriptedAnswer {
  std::string values;
  std::string condition;
  ErrCode result;
};
std::vector<ScriptedAnswer> g_answers;
size_t g_asked = 0;
std::string g_fields_shown;

AcceptResult ScriptedDialog(StrVal title, StrVal fields) noexcept {
  EXPECT_EQ(Str(title), "Report Limits Capture");
  g_fields_shown = Str(fields);
  AcceptResult r;
  if (g_asked >= g_answers.size()) {
    r.result = err::kUserCanceled;
    return r;
  }
  const ScriptedAnswer& a = g_answers[g_asked++];
  r.result = a.result;
  if (a.result == 0) {
    (void)EnvWrite(env::kSystemTexts, 7, View(a.values));
    r.values = AreaPushCopy(View(a.values));
    r.condition = AreaPushCopy(View(a.condition));
  }
  return r;
}

// As ScriptedDialog, but the condition is the one the run-time's limits dialog builds from the
// values (text limits padded to their fields' widths).
AcceptResult BuiltConditionDialog(StrVal title, StrVal fields) noexcept {
  AcceptResult r = ScriptedDialog(title, fields);
  if (r.result == 0) r.condition = ReportLimitsCondition(fields, r.values);
  return r;
}

std::string g_chooser_saw;
StrVal FixedChooser(StrVal device_text) noexcept {
  g_chooser_saw = Str(device_text);
  return AreaPushCopy(Lit("chosen.txt /LP:0"));
}

class ReportRunTest : public ReportFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportFixture::SetUp());
    for (const auto& entry :
         std::filesystem::directory_iterator(std::string(ZUDA_FIXTURES) + "/reports/run")) {
      Put("app/" + entry.path().filename().string(), ReadFile(entry.path().string()));
    }
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
    MakeClients();
    g_answers.clear();
    g_asked = 0;
    g_fields_shown.clear();
    g_chooser_saw.clear();
    MarkArea();
  }
  void TearDown() override {
    EXPECT_EQ(ReportBlocksHeld(), 0) << "report buffers left allocated";
    SetReportProcedureHandlers(nullptr, nullptr);
    ReportFixture::TearDown();
  }

  // Six clients in the data file; the file is closed again afterwards.
  void MakeClients() {
    ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
    ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {
        {"C001", "Alvarez Hnos.", "1250.50"},
        {"C002", "Bodegas Ruiz", "80"},
        {"C003", "Caf\xE9 Central", "0"},
        {"C004", "Distribuciones del Norte Sur", "12345.67"},
        {"C005", "Elena G\xF3mez", "-45.5"},
        {"C006", "Ferreter\xED" "a L\xF3pez", "3"},
    }));
    ASSERT_EQ(CloseDataFile(kClients), 0);
  }

  // Runs a report over the parameter block `block`; the block is pushed for the run and popped
  // after it. The file sets, section 31 and _AUX are checked to be as they were.
  ErrCode Run(const std::string& block, const std::string& layout, const std::string& device,
              const std::string& docsets = "", const std::string& open = "clientes",
              LimitsDialog dialog = nullptr, DeviceChooser chooser = nullptr,
              uint16_t flags = 0) {
    const uint16_t sets = EnvCount(kFileSetSection);
    const int16_t aux = IntegerVar(sysint::kAux);
    EXPECT_EQ(ParamBlockPush(View(block)), 0);
    const uint16_t depth = ParamBlockDepth();
    ReportRequest request;
    request.device_text = View(device);
    request.layout = View(layout);
    request.docsets = View(docsets);
    request.open = View(open);
    request.dialog = dialog;
    request.chooser = chooser;
    request.flags = flags;
    reported_ = false;
    const ErrCode e = RunReport(request, &reported_);
    EXPECT_EQ(ParamBlockDepth(), depth) << "parameter blocks left";
    (void)ParamBlockPop();
    EXPECT_EQ(EnvCount(kFileSetSection), sets) << "file set not restored";
    EXPECT_EQ(IntegerVar(sysint::kAux), aux);
    return e;
  }

  std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return Str(EvaluateText(View(expression)));
  }

  bool reported_ = false;
};

// ---- whole reports ---------------------------------------------------------------------------

TEST_F(ReportRunTest, DemoClientsPrintTheirLayoutWithTitleTotalsAndPageOverflow) {
  ASSERT_EQ(Run("", "demo.pdc", "out.txt /LP:14"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("out.txt"), Fixture("demo.expected"));
  // The run's own file set is gone again: no set is left, so every file is closed.
  EXPECT_FALSE(DataFileIsOpen(kClients));
  EXPECT_EQ(Eval("_#(12)"), "13633.67");
}

TEST_F(ReportRunTest, LimitsDialogReturnsAfterEachReportUntilCancelled) {
  g_answers = {{"'C002','C004'", "CODIGO{}>='C002'&&CODIGO{}<='C004'", 0},
               {"'C005',''", "CODIGO{}>='C005'", 0}};
  Put("app/limits.pdc", std::string(" 1  1\\    \\\x19" "CODIGO{}\r\n"));
  const std::string block = "ACBOUND$=\"'CODIGO (From):':'A6':CODIGO{}>=,'CODIGO (To):':'A6':"
                            "CODIGO{}<=\"";
  EXPECT_EQ(Run(block, "limits.pdc", "limits.txt /LP:0", "", "clientes", ScriptedDialog),
            err::kUserCanceled);
  EXPECT_EQ(g_asked, 2u);  // the third dialog was cancelled
  EXPECT_EQ(g_fields_shown, "'CODIGO (From):':'A6':CODIGO{}>=,'CODIGO (To):':'A6':CODIGO{}<=");
  // The second report replaced the first one's file: C005 to the end.
  EXPECT_EQ(Get("limits.txt"), "C005  \r\nC006  \r\n");

  // With flags 2 the caller showed the dialog: the report runs once, on the values it left.
  ASSERT_EQ(EnvWrite(env::kSystemTexts, 7, Lit("'C002','C004'")), 0);
  EXPECT_EQ(Run(block, "limits.pdc", "limits2.txt /LP:0", "", "clientes", ScriptedDialog,
                nullptr, reportflag::kNoLimitsDialog),
            0);
  EXPECT_EQ(g_asked, 2u);
  EXPECT_EQ(Get("limits2.txt"), "C002  \r\nC003  \r\nC004  \r\n");
  // A report without a limits dialog takes no limits from another dialog's values.
  EXPECT_EQ(Run("", "limits.pdc", "limits3.txt /LP:0", "", "clientes"), 0);
  EXPECT_EQ(Get("limits3.txt"), "C001  \r\nC002  \r\nC003  \r\nC004  \r\nC005  \r\nC006  \r\n");
}

TEST_F(ReportRunTest, TextLimitsCompareInTheFieldsStoredForm) {
  // The fields read with their blanks ("C004  "): the To limit still includes C004, and an S
  // limit matches a name shorter than its field. A "*" entry and a numeric limit stay as typed.
  // The file is named, as no file set makes it the current file here.
  AreaFrame frame;
  ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
  const StrVal range = Lit("'CODIGO (From):':'A6':CODIGO{1}>=,'CODIGO (To):':'A6':CODIGO{1}<=");
  EXPECT_EQ(Str(ReportLimitsCondition(range, Lit("'C002','C004'"))),
            "CODIGO{1}>='C002  '&&CODIGO{1}<='C004  '");
  EXPECT_EQ(Str(ReportLimitsCondition(range, Lit("'','C004'"))), "CODIGO{1}<='C004  '");
  EXPECT_EQ(Str(ReportLimitsCondition(Lit("'NOMBRE:':'A30':NOMBRE{1}==,'SALDO:':'N10':SALDO{1}>="),
                                      Lit("'B*','80'"))),
            "NOMBRE{1}=='B*'&&SALDO{1}>=80");
  ASSERT_EQ(CloseDataFile(kClients), 0);

  Put("app/limits.pdc", std::string(" 1  1\\    \\\x19" "CODIGO{}\r\n"));
  g_answers = {{"'C002','C004'", "", 0}};
  const std::string block = "ACBOUND$=\"'CODIGO (From):':'A6':CODIGO{}>=,'CODIGO (To):':'A6':"
                            "CODIGO{}<=\"";
  EXPECT_EQ(Run(block, "limits.pdc", "range.txt /LP:0", "", "clientes", BuiltConditionDialog),
            err::kUserCanceled);
  EXPECT_EQ(Get("range.txt"), "C002  \r\nC003  \r\nC004  \r\n");

  g_answers = {{"'Bodegas Ruiz'", "", 0}};
  g_asked = 0;
  EXPECT_EQ(Run("ACBOUND$=\"'NOMBRE:':'A30':NOMBRE{}==\"", "limits.pdc", "name.txt /LP:0", "",
                "clientes", BuiltConditionDialog),
            err::kUserCanceled);
  EXPECT_EQ(Get("name.txt"), "C002  \r\n");
}

TEST_F(ReportRunTest, TheKeyRangeComesFromTheLimitsOnTheKeysLeadingField) {
  // Key 1 of clientes is CODIGO, key 2 NOMBRE; facturas (file 3) is keyed by a number.
  const StrVal from_to = Lit("'CODIGO (From):':'A6':CODIGO{1}>=,'CODIGO (To):':'A6':CODIGO{1}<=");
  const StrVal saldo = Lit("'SALDO (From):':'210':SALDO{1}>=,'SALDO (To):':'210':SALDO{1}<=");
  const StrVal key_then_saldo = Lit("'CODIGO :':'A6':CODIGO{1}==,'SALDO (From):':'210':"
                                    "SALDO{1}>=,'SALDO (To):':'210':SALDO{1}<=");
  const struct {
    const char* name;
    StrVal fields;
    const char* values;
    uint16_t file, key;
    const char* first;
    const char* last;
  } cases[] = {
      {"from and to", from_to, "'C002','C004'", kClients, 1, "C002  ", "C004  "},
      {"to only", from_to, "'','C004'", kClients, 1, "", "C004  "},
      {"not on the key", saldo, "'50','2000'", kClients, 1, "", ""},
      {"another key", from_to, "'C002','C004'", kClients, 2, "", ""},
      {"S on the key, then a range", key_then_saldo, "'C002','50','100'", kClients, 1,
       "C002  ", "C002  "},
      {"S with a wildcard", key_then_saldo, "'C0*','',''", kClients, 1, "", ""},
      {"a key led by a number", Lit("'N:':'N6':N_FACT{3}>="), "'12'", 3, 1, "", ""},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    const ReportKeyRange range = ReportLimitsKeyRange(c.fields, StrFromC(c.values), c.file, c.key);
    EXPECT_EQ(range.result, 0) << c.name;
    EXPECT_EQ(Str(range.first), c.first) << c.name;
    EXPECT_EQ(Str(range.last), c.last) << c.name;
  }
}

TEST_F(ReportRunTest, ExplicitLimitsAndTheRecordCondition) {
  Put("app/group.pdc", std::string(" 1  1\\    \\\x19" "CODIGO{}\r\n"));
  // LIMITS$ gives the first and last key values, COND$ filters (bracket-expanded).
  ASSERT_EQ(AssignFromText(Lit("SKIP$"), Lit("'C003'"), false), 0);
  EXPECT_EQ(Run("LIMITS$=\"'C002','C005'\" COND$=\"FN$TRIM(CODIGO{})<>[SKIP$]\"", "group.pdc",
                "group.txt /LP:0"),
            0)
      << Str(PendingMessage());
  EXPECT_EQ(Get("group.txt"), "C002  \r\nC004  \r\nC005  \r\n");
  EXPECT_EQ(Str(EnvRead(env::kSystemTexts, kScanConditionItem)), "FN$TRIM(CODIGO{})<>'C003'");

  // No record within the limits: 127, shown at once (reported) and nothing printed.
  EXPECT_EQ(Run("LIMITS$=\"'X'\"", "group.pdc", "none.txt"), err::kOutOfData);
  EXPECT_TRUE(reported_);
  EXPECT_FALSE(Exists("none.txt"));
}

// ---- passes ----------------------------------------------------------------------------------

TEST_F(ReportRunTest, PassesWithTheDefaultLoopCondition) {
  // A layout that moves the file on after printing: the next pass starts on that record.
  Put("app/moves.pdc", std::string("    1\t\\    \\\x17" "CODIGO{}\r\n"
                                   "    1\t\x17" "FILELOCATE('NXT')*0\r\n"));
  ASSERT_EQ(Run("", "moves.pdc", "moves.txt /LP:0"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("moves.txt"), "C001  \r\nC002  \r\nC003  \r\nC004  \r\nC005  \r\nC006  \r\n");

  // Each pass prints the record it starts on; with the default loop condition the next pass
  // moves on first, so every client is printed once.
  ASSERT_EQ(Run("", "code.pdc", "each.txt /LP:0"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("each.txt"), "C001  \r\nC002  \r\nC003  \r\nC004  \r\nC005  \r\nC006  \r\n");

  // The key text, the last key value, bounds the passes: C003 to C004.
  ASSERT_EQ(Run("LIMITS$=\"'C003','C004'\"", "code.pdc", "two.txt /LP:0"), 0);
  EXPECT_EQ(Get("two.txt"), "C003  \r\nC004  \r\n");

  // COUNTER$=2: every pass three times from the same first record.
  ASSERT_EQ(Run("LIMITS$=\"'C004','C005'\" COUNTER$=2", "code.pdc", "copies.txt /LP:0"), 0);
  EXPECT_EQ(Get("copies.txt"), "C004  \r\nC004  \r\nC004  \r\nC005  \r\nC005  \r\nC005  \r\n");
}

TEST_F(ReportRunTest, PassesThatLeaveTheFileWhereItWasEnd) {
  // A loop condition that stays true over a layout that never moves: the second pass leaves
  // the file where the first did, and the passes end there without error.
  ASSERT_EQ(Run("", "code.pdc", "stuck.txt /LP:0", ",,1"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("stuck.txt"), "C001  \r\nC001  \r\n");
  // A pass condition means no scan at all: the same end.
  ASSERT_EQ(Run("", "code.pdc", "passcond.txt /LP:0", ",1"), 0);
  EXPECT_EQ(Get("passcond.txt"), "C001  \r\nC001  \r\n");
  // Without a current file the loop condition alone decides.
  Put("app/count.pdc", std::string("    1\t\\ \\\x17" "FN$TRIM(N)\r\n"));
  ASSERT_EQ(Run("", "count.pdc", "count.txt /LP:0", ",,(N=N+1)<3", ""), 0)
      << Str(PendingMessage());
  EXPECT_EQ(Get("count.txt"), "   \r\n1  \r\n2  \r\n");  // N before each pass's test
}

TEST_F(ReportRunTest, TheDefaultLoopConditionQuotesTheKeyText) {
  // A key holding a quote: the run starts from the current record (_UPSTAT bit value 4), so the
  // key text is its first field, and it must not break the loop condition.
  ASSERT_EQ(ApplyFileSet(Lit("clientes")), 0);
  ASSERT_EQ(ClearRecordBuffer(kClients), 0);
  ASSERT_EQ(WriteField(kClients, 1, Lit("O'B")), 0);
  ASSERT_EQ(InsertRecord(kClients), 0);
  ASSERT_EQ(FindRecord(kClients, 1, Lit("O'B"), 0), 0);
  ASSERT_TRUE(SetIntegerBits(sysint::kUpStat, 4));
  EXPECT_EQ(Run("", "code.pdc", "quote.txt /LP:0", "", ""), 0) << Str(PendingMessage());
  ClearIntegerBits(sysint::kUpStat, 4);
  EXPECT_EQ(Get("quote.txt"), "O'B   \r\n");
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
}

// ---- failures ----------------------------------------------------------------------------------

TEST_F(ReportRunTest, EveryFailureClosesTheDeviceAndRestoresTheFileSets) {
  // The report runs inside a file set of its caller, which must be the current one after.
  ASSERT_EQ(ApplyFileSet(Lit("articulos")), 0);
  struct Case {
    const char* name;
    std::string block, layout, device, docsets, open;
    ErrCode code;
    const char* pending;  // nullptr: not checked
  };
  // A code of 0 stands for "an error of 128 or more".
  const Case cases[] = {
      {"missing layout", "", "absent.pdc", "f1.txt", "", "clientes", err::kFileNotFound,
       "absent.pdc"},
      {"empty layout name", "", "", "f2.txt", "", "clientes", err::kFileNotFound, "Not defined"},
      {"broken line numbers", "", "broken.pdc", "f3.txt", "", "clientes", 0, nullptr},
      {"missing include", "", "noinc.pdc", "f4.txt", "", "clientes", kNotFound, nullptr},
      {"field expression error", "", "badfield.pdc", "f5.txt", "", "clientes", 0, nullptr},
      {"device that does not open", "", "demo.pdc", "\\nofolder\\x.txt", "", "clientes",
       kNotFound, nullptr},
      {"console device", "", "demo.pdc", "CON", "", "clientes", err::kFeatureRemoved, nullptr},
      {"precondition false", "", "demo.pdc", "f6.txt", "0", "clientes", err::kOutOfData,
       nullptr},
      {"empty file set", "", "demo.pdc", "f7.txt", "", "articulos", err::kOutOfData, nullptr},
      {"undeclared file set", "", "demo.pdc", "f8.txt", "", "nosuch", err::kFileOpening,
       "nosuch"},
      {"missing AUXLOAD$ file", "AUXLOAD$=\"absent.ppn;1;1\"", "demo.pdc", "f9.txt", "",
       "clientes", err::kFileNotFound, "absent.ppn"},
      {"procedure file without compiler", "", "demo.pdc;calc.prx", "f10.txt", "", "clientes",
       err::kFeatureRemoved, "calc.prx"},
      {"bad INDEX%", "INDEX%=7", "demo.pdc", "f11.txt", "", "clientes", err::kDataOutBound,
       nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ClearPendingMessage();
    ClearLastError();
    const ErrCode e = Run(c.block, c.layout, c.device, c.docsets, c.open);
    if (c.code == 0) {
      EXPECT_GE(e, err::kFirstError);
    } else {
      EXPECT_EQ(e, c.code) << Str(PendingMessage());
    }
    if (c.pending != nullptr) {
      EXPECT_EQ(Str(PendingMessage()), c.pending);
    }
    EXPECT_EQ(IntegerVar(sysint::kCurFil), kArticles);
    EXPECT_FALSE(DataFileIsOpen(kClients));
    EXPECT_TRUE(DataFileIsOpen(kArticles));
    EXPECT_EQ(IntegerVar(sysint::kAuxStat) & 7, 0);
  }
  // Outputs that were opened are closed: they can be removed and opened again at once, and a
  // run that failed before its device was opened left no file.
  EXPECT_TRUE(Exists("f1.txt"));
  EXPECT_FALSE(Exists("f6.txt"));
  EXPECT_FALSE(Exists("f7.txt"));
  ASSERT_EQ(ApplyFileSet(kRestoreWord), 0);
}

TEST_F(ReportRunTest, AProcedureFileIsLoadedForTheRunAndUnloadedAfterIt) {
  static int loads = 0, unloads = 0;
  static std::string loaded;
  loads = unloads = 0;
  SetReportProcedureHandlers(
      [](StrVal file) noexcept -> ErrCode {
        ++loads;
        loaded = Str(file);
        return 0;
      },
      []() noexcept { ++unloads; });
  ASSERT_EQ(Run("", "code.pdc;calc.prx", "proc.txt /LP:0", "", "clientes"), 0);
  EXPECT_EQ(loaded, "calc.prx");
  EXPECT_EQ(loads, 1);
  EXPECT_EQ(unloads, 1);
  // A compile error ends the run before anything else.
  SetReportProcedureHandlers([](StrVal) noexcept -> ErrCode { return err::kSyntaxError; },
                             []() noexcept { ++unloads; });
  EXPECT_EQ(Run("", "code.pdc;calc.prx", "proc2.txt", "", "clientes"), err::kSyntaxError);
  EXPECT_EQ(unloads, 1);
  EXPECT_FALSE(Exists("proc2.txt"));
}

// ---- devices ---------------------------------------------------------------------------------

TEST(ReportDeviceTextTest, CommasBeforeOptionsBecomeOptionSlashes) {
  SetStringAreaSize(64);
  ASSERT_EQ(BlockTableCreate(), 0);
  const struct {
    const char* value;
    const char* text;
  } cases[] = {
      {"LPT1,LP:66,WD=132", "LPT1 /LP:66 /WD=132"},
      {"out.txt,/WD:40", "out.txt /WD:40"},
      {",WD=80", " /WD=80"},
      {"COM1:9600,8,N,1", "COM1:9600,8,N,1"},
      {"COM1:9600,8,N,1,LP:66", "COM1:9600,8,N,1 /LP:66"},
      {"a,b.txt", "a,b.txt"},
      {"x.txt,WD", "x.txt,WD"},
      {"", ""},
  };
  for (const auto& c : cases) {
    AreaFrame frame;
    EXPECT_EQ(Str(ReportDeviceText(StrFromC(c.value))), c.text) << c.value;
  }
  BlockTeardown(true);
}

TEST_F(ReportRunTest, DeviceChooserDecidesWhenDeviceNamesNone) {
  // A device text that names a device is used as it is.
  EXPECT_EQ(Run("", "code.pdc", "named.txt /LP:0", "", "clientes", nullptr, FixedChooser), 0);
  EXPECT_EQ(g_chooser_saw, "");
  EXPECT_TRUE(Exists("named.txt"));
  // One that names none goes to the chooser with its options.
  EXPECT_EQ(Run("", "code.pdc", " /WD=40", "", "clientes", nullptr, FixedChooser), 0);
  EXPECT_EQ(g_chooser_saw, " /WD=40");
  EXPECT_TRUE(Exists("chosen.txt"));
  // Without a chooser it is the console, which this system does not have.
  EXPECT_EQ(Run("", "code.pdc", "", "", "clientes"), err::kFeatureRemoved);
}

TEST_F(ReportRunTest, RunTimeChooserUsesPrnOrReportsTxt) {
  {
    AreaFrame frame;
    EXPECT_EQ(Str(ChooseReportDevice(Lit("LPT2 /LP:10"))), "LPT2 /LP:10");
    ASSERT_EQ(AssignFromText(kPrinterVariable, Lit("printer.txt"), false), 0);
    EXPECT_EQ(Str(ChooseReportDevice(Lit(" /WD=80"))), "printer.txt /WD=80");
    ASSERT_EQ(AssignFromText(kPrinterVariable, kEmptyText, false), 0);
  }
  // Neither DEVICE$ nor PRN$: "reports.txt" in "\My Documents", after a notice shows the path.
  HeadlessBackend* backend = StartHeadlessForTest("<Enter>", GridSize{60, 16});
  ASSERT_NE(backend, nullptr);
  EXPECT_EQ(Run("", "code.pdc", " /LP:0", "", "clientes", nullptr, ChooseReportDevice), 0);
  EXPECT_NE(backend->SnapshotText().find("\\My Documents\\reports.txt"), std::string::npos)
      << backend->SnapshotText();
  EXPECT_EQ(Get("My Documents/reports.txt"),
            "C001  \r\nC002  \r\nC003  \r\nC004  \r\nC005  \r\nC006  \r\n");
}

// ---- the report command ------------------------------------------------------------------------

TEST_F(ReportRunTest, ReportCommandRunsAnEntryOfAReportFile) {
  Put("My Documents/ZUreport.ppn",
      " 0 FD$=\"'Codes','Broken'\"\r\n"
      " 1 FD$=\"Codes\"\r\n"
      " 1 OPEN$=\"clientes\"\r\n"
      " 1 INDEX%=1\r\n"
      " 1 DOCNAME$=\"code.pdc\"\r\n"
      " 1 DEVICE$=\"codes.txt,LP=0\"\r\n"
      " 2 FD$=\"Broken\"\r\n"
      " 2 DOCNAME$=\"absent.pdc\"\r\n"
      " 2 DEVICE$=\"broken.txt\"\r\n");
  const uint16_t depth = ParamBlockDepth();
  EXPECT_EQ(ReportRunCommand(Lit("%APNAME%report.ppn,1"), 0), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("codes.txt"), "C001  \r\nC002  \r\nC003  \r\nC004  \r\nC005  \r\nC006  \r\n");
  EXPECT_EQ(ParamBlockDepth(), depth);
  EXPECT_EQ(ReportRunCommand(Lit("\\My Documents\\ZUreport.ppn,2"), 0), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "absent.pdc");
  EXPECT_EQ(ReportRunCommand(Lit("absent.ppn,1"), 0), err::kFileNotFound);
  EXPECT_EQ(Str(PendingMessage()), "absent.ppn");
  EXPECT_EQ(ReportRunCommand(Lit(",1"), 0), err::kBadInputData);
  EXPECT_EQ(ParamBlockDepth(), depth);
  EXPECT_EQ(EnvCount(kFileSetSection), 0);
}

}  // namespace
}  // namespace zuda
