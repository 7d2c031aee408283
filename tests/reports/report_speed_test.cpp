// What the report engine's shortcuts must not change: a group line without expressions prints
// what its fields' reference texts evaluate to; the run's buffered output is complete whenever
// a layout expression can look at the file; the device counters a layout reads are the ones of
// that moment; and a write failure still ends the report with its code. Each case compares a
// run through the report's own (buffered) device with the same run printed into a device handed
// in unbuffered, which writes every print at once.
#include <gtest/gtest.h>

#include <string>

#include "core/string_area.h"
#include "data/engine.h"
#include "devices/devices.h"
#include "expr/eval.h"
#include "expr/param_blocks.h"
#include "expr/store.h"
#include "platform/files.h"
#include "platform/window.h"
#include "expr/brackets.h"
#include "reports/layout.h"
#include "reports/report_run.h"
#include "config/app_paths.h"
#include "reports/report_fixture.h"

namespace zuda {
namespace {

constexpr uint16_t kClients = 1;  // CODIGO A6, NOMBRE A30, SALDO 2-10, FECHA D8

class ReportSpeedTest : public ReportFixture {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(ReportFixture::SetUp());
    ASSERT_NO_FATAL_FAILURE(LoadAppDictionary());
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
    MarkArea();
  }
  void TearDown() override {
    SetFileFaultInjection(FileFault::kNone, 0);
    ReportFixture::TearDown();
  }

  // Runs the layout to `device` (opened by the run), or into `handed` when given.
  ErrCode Run(const std::string& layout, const std::string& device,
              OutputDevice* handed = nullptr) {
    EXPECT_EQ(ParamBlockPush(kEmptyText), 0);
    ReportRequest request;
    request.device_text = View(device);
    request.layout = View(layout);
    request.open = Lit("clientes");
    request.device = handed;
    const ErrCode e = RunReport(request);
    (void)ParamBlockPop();
    return e;
  }

  // The layout printed by the run's own device and into an unbuffered device handed in: the
  // two files, which must be equal.
  void RunBoth(const std::string& layout, const std::string& options, std::string* own,
               std::string* handed) {
    ASSERT_EQ(Run(layout, "own.txt " + options), 0) << Str(PendingMessage());
    *own = Get("own.txt");
    OutputDevice device;
    ASSERT_EQ(DeviceOpen(View("handed.txt " + options), &device), 0);
    ASSERT_FALSE(device.buffered);
    ASSERT_EQ(Run(layout, "", &device), 0) << Str(PendingMessage());
    (void)DeviceClose(&device);
    *handed = Get("handed.txt");
  }

  std::string Eval(const std::string& expression) {
    AreaFrame frame;
    return Str(EvaluateText(View(expression)));
  }

};

TEST_F(ReportSpeedTest, GroupLineWithoutExpressionsPrintsWhatItsReferencesEvaluateTo) {
  // The same group once with the fields implied and once with their reference texts written
  // out: text fields through text masks, the numeric field as a number into the accumulators.
  const std::string implied =
      " 1  1\\    \\|\\            \\|#######,.##\x19 /TOTALBASE%=20\r\n"
      "20  1\\   \\|##########,.##\x17'Total',_#(22)\r\n";
  const std::string written =
      " 1  1\\    \\|\\            \\|#######,.##\x19" "CODIGO{1},NOMBRE{1},SALDO{1} /TOTALBASE%=20\r\n"
      "20  1\\   \\|##########,.##\x17'Total',_#(22)\r\n";
  Put("app/implied.pdc", implied);
  Put("app/written.pdc", written);
  ASSERT_EQ(Run("implied.pdc", "implied.txt /LP:0"), 0) << Str(PendingMessage());
  const std::string total = Eval("_#(22)");
  ASSERT_EQ(Run("written.pdc", "written.txt /LP:0"), 0) << Str(PendingMessage());
  EXPECT_EQ(Get("implied.txt"), Get("written.txt"));
  EXPECT_EQ(total, "13633.67");
  EXPECT_NE(Get("implied.txt").find("C004   Distribuciones  12,345.670"), std::string::npos)
      << Get("implied.txt");
}

TEST_F(ReportSpeedTest, ImpliedFieldsPrintAsWrittenOnesAcrossWidthsMasksAndBytes) {
  // Names with a tab, control characters (removed from a file), a line end and bytes a printer
  // would translate; a balance wider than a narrow mask.
  ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
  ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {
      {"C007", "Tab\tCtl\x0F" "End\x14\x1C", "999999.99"},
      {"C008", "Line\r\nBreak\xBA\xD1", "-0.05"},
  }));
  ASSERT_EQ(CloseDataFile(kClients), 0);
  const std::string written_fields = "CODIGO{1},NOMBRE{1},SALDO{1},FECHA{1}";
  struct Case {
    const char* name;
    const char* fields;   // the group line's template
    const char* options;  // the device's
    int16_t dx;           // _DX for the run
    const char* mask_parameters;
  } const cases[] = {
      {"wide", "\\    \\|\\            \\|#######,.##|\\      \\", "/LP:0", 0, ""},
      // Cut at the width: the fields wrap one by one.
      {"narrow", "\\    \\|\\            \\|#######,.##|\\      \\", "/LP:0 /WD:20", 0, ""},
      // The line ends exactly at the width; the next one starts at its own line.
      {"exact", "\\  \\|\\  \\", "/LP:5 /WD:9", 0, ""},
      // Empty fields print the values as they are; fields past the record's print as written.
      {"raw", "|\\  \\|||tail|more", "/LP:0", 0, ""},
      {"empty first", "|", "/LP:0 /WD:12", 0, ""},
      // A number wider than its mask, masks with literals, "?" and "0" placeholders.
      {"narrow mask", "\\ \\|?\?-?\?|###|(\\  \\)", "/LP:0", 0, ""},
      {"zeros", "No. \\\\|x|00000.000|", "/LP:4", 0, ""},
      // Compact masks with the decimals of _DX and counts from the mask parameters.
      {"dx", "\\  \\|##,.#|###########,.2", "/LP:0", 3, ""},
      {"parameters", "\\  \\|#########,.2|#########,.0", "/LP:0", 0, "4,3,1"},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SetIntegerVar(sysint::kDx, c.dx), 0);
    ASSERT_EQ(EnvWrite(env::kRuntime, env::kMaskParms, View(c.mask_parameters)), 0);
    const std::string head = std::string(" 1  1") + c.fields + "\x19";
    const std::string tail = " /TOTALBASE%=20\r\n30  1##########,.##\x17_#(20),_#(22)\r\n";
    Put("app/implied.pdc", head + tail);
    Put("app/written.pdc", head + written_fields + tail);
    ASSERT_EQ(Execute(Lit("_#('CLS')")), 0);
    ASSERT_EQ(Run("implied.pdc", std::string("implied.txt ") + c.options), 0)
        << c.name << " " << Str(PendingMessage());
    const std::string totals = Eval("_#(20)") + "/" + Eval("_#(21)") + "/" + Eval("_#(22)");
    ASSERT_EQ(Execute(Lit("_#('CLS')")), 0);
    ASSERT_EQ(Run("written.pdc", std::string("written.txt ") + c.options), 0)
        << c.name << " " << Str(PendingMessage());
    EXPECT_EQ(Get("implied.txt"), Get("written.txt")) << c.name;
    EXPECT_EQ(totals, Eval("_#(20)") + "/" + Eval("_#(21)") + "/" + Eval("_#(22)")) << c.name;
    // Into an unbuffered device handed in, which writes each field as it is printed.
    ASSERT_EQ(Execute(Lit("_#('CLS')")), 0);
    OutputDevice device;
    ASSERT_EQ(DeviceOpen(View(std::string("handed.txt ") + c.options), &device), 0);
    ASSERT_EQ(Run("implied.pdc", "", &device), 0) << c.name << " " << Str(PendingMessage());
    (void)DeviceClose(&device);
    EXPECT_EQ(Get("handed.txt"), Get("written.txt")) << c.name;
    EXPECT_EQ(totals, Eval("_#(20)") + "/" + Eval("_#(21)") + "/" + Eval("_#(22)")) << c.name;
  }
  // As printed: the control characters are gone (a shift-in shows as a blank on a file), the
  // tab and the line end kept.
  ASSERT_EQ(SetIntegerVar(sysint::kDx, 0), 0);
  ASSERT_EQ(EnvWrite(env::kRuntime, env::kMaskParms, kEmptyText), 0);
  Put("app/implied.pdc", std::string(" 1  1") + cases[0].fields + "\x19\r\n");
  ASSERT_EQ(Run("implied.pdc", "check.txt /LP:0"), 0) << Str(PendingMessage());
  const std::string out = Get("check.txt");
  EXPECT_NE(out.find("C007   Tab\tCtl End  999,999.990         \r\n"), std::string::npos) << out;
  EXPECT_NE(out.find("C008   Line\r\nBreak\xBA\xD1       -0.050"), std::string::npos) << out;
  // A total that passes the number form: both end with 168 naming the total, same output.
  ASSERT_LE(OpenDataFile(kClients, openflag::kLock), 2);
  ASSERT_NO_FATAL_FAILURE(InsertRows(kClients, {{"C009", "Big", "21000000"}}));
  ASSERT_EQ(CloseDataFile(kClients), 0);
  const std::string head = std::string(" 1  1") + cases[0].fields + "\x19";
  const std::string tail = " /TOTALBASE%=20\r\n30  1##########,.##\x17_#(22)\r\n";
  Put("app/implied.pdc", head + tail);
  Put("app/written.pdc", head + written_fields + tail);
  for (const char* name : {"implied", "written"}) {
    ASSERT_EQ(Execute(Lit("_#('CLS')")), 0);
    ClearPendingMessage();
    EXPECT_EQ(Run(std::string(name) + ".pdc", std::string(name) + ".txt /LP:0"),
              err::kDataOutBound)
        << name;
    EXPECT_EQ(Str(PendingMessage()), "_#(22)") << name;
  }
  EXPECT_EQ(Get("implied.txt"), Get("written.txt"));
  EXPECT_NE(Get("implied.txt").find("*************"), std::string::npos) << Get("implied.txt");
}

TEST_F(ReportSpeedTest, ExpressionsThatLookAtTheOutputFileSeeEverythingPrinted) {
  // FN#FLEN reads the report's own file in a field, in a group condition and in a line's
  // condition; READ$ reads its first line. Quiet expressions (KEY$, the field references)
  // keep the output collected in between.
  const std::string layout =
      " 1  1\\    \\|#####\x19" "CODIGO{},FN#FLEN('%s') /COND$=FN#FLEN('%s')>=0\r\n"
      " 0  1FN#FLEN('%s')>60\tlong|\\      \\\x18,FN$MIDS(READ$('%s';0;6);1;6)\r\n"
      "30  1end|#####\x17,FN#FLEN('%s')\r\n";
  const auto named = [&](const std::string& file) {
    std::string text = layout;
    for (size_t at = text.find("%s"); at != std::string::npos; at = text.find("%s")) {
      text.replace(at, 2, file);
    }
    return text;
  };
  Put("app/own.pdc", named("own.txt"));
  Put("app/handed.pdc", named("handed.txt"));
  ASSERT_EQ(Run("own.pdc", "own.txt /LP:0"), 0) << Str(PendingMessage());
  OutputDevice device;
  ASSERT_EQ(DeviceOpen(Lit("handed.txt /LP:0"), &device), 0);
  ASSERT_EQ(Run("handed.pdc", "", &device), 0) << Str(PendingMessage());
  (void)DeviceClose(&device);
  const std::string own = Get("own.txt");
  EXPECT_EQ(own, Get("handed.txt"));
  // The sizes grow with the output: the second record's line shows the first one's bytes.
  // The first line's size counts its own first field.
  EXPECT_EQ(own.substr(0, 42), "C001       6\r\nC002      20\r\nC003      34\r\n");
  EXPECT_NE(own.find("C005      62\r\nlong C001    \r\nC006      91\r\n"), std::string::npos) << own;
  EXPECT_NE(own.find("end   159\r\n"), std::string::npos) << own;
}

TEST_F(ReportSpeedTest, CountersReadByTheLayoutAreThoseOfTheMoment) {
  // Every field shows where the device stands just before it: line, column and page, on pages
  // of 4 lines, and a header line on each page that shows the page.
  const std::string layout =
      " 1  1Pg|##\x17\x17,_DEVPAG\r\n"
      " 2  1\\  \\|##|##|##|##\x19" "FN$MIDS(CODIGO{};2;3),_DEVLIN,_DEVPOS,_DEVPAG,_DEVHIG"
      " /MAXLINE%=3\r\n";
  Put("app/count.pdc", layout);
  std::string own, handed;
  ASSERT_NO_FATAL_FAILURE(RunBoth("count.pdc", "/LP:4 /WD:40", &own, &handed));
  EXPECT_EQ(own, handed);
  EXPECT_EQ(own.substr(0, 43), "Pg  1\r\n001   2  8  1  4\r\n002   3  8  1  4\r\n");
  EXPECT_NE(own.find("Pg  2\r\n003   2  8  2  4"), std::string::npos) << own;
  // Assigned by an expression between two prints, a counter is put right by the next print.
  const std::string assigning =
      " 1  1\\  \\|##\x19" "FN$MIDS(CODIGO{};2;3),_DEVLIN+0*(_DEVLIN=50)\r\n";
  Put("app/assign.pdc", assigning);
  ASSERT_NO_FATAL_FAILURE(RunBoth("assign.pdc", "/LP:0", &own, &handed));
  EXPECT_EQ(own, handed);
  EXPECT_EQ(own.substr(0, 18), "001   1\r\n002   2\r\n");
}

TEST_F(ReportSpeedTest, AFailedWriteEndsTheReportWithItsCode) {
  Put("app/fail.pdc", std::string(" 1  1\\    \\\x19" "CODIGO{}\r\n"));
  // Every write fails from the first one on: the run ends with the write error whether the
  // output is collected or written at once, and the device is closed.
  SetFileFaultInjection(FileFault::kFullDevice, 0);
  EXPECT_EQ(Run("fail.pdc", "fail.txt /LP:0"), err::kDiskWriteError);
  SetFileFaultInjection(FileFault::kNone, 0);
  OutputDevice device;
  ASSERT_EQ(DeviceOpen(Lit("fail2.txt /LP:0"), &device), 0);
  SetFileFaultInjection(FileFault::kFullDevice, 0);
  EXPECT_EQ(Run("fail.pdc", "", &device), err::kDiskWriteError);
  SetFileFaultInjection(FileFault::kNone, 0);
  (void)DeviceClose(&device);
}

}  // namespace
}  // namespace zuda
