// Procedures that once made the compiler or the executor misbehave; each case is the smallest
// text that showed the fault. The faults were found by the sanitizers, so these tests catch
// them again in the sanitizer build.
#include <gtest/gtest.h>

#include "procs/procedure_fixture.h"

namespace zuda {
namespace {

using ProcedureRegressionTest = ProcedureTest;

// The statement table's plan numbers (16-bit) stood right after the function names, on an odd
// offset of the block whenever the names took an even number of bytes (none at all included).
TEST_F(ProcedureRegressionTest, TablesAfterFunctionNamesOfAnyLengthAreAligned) {
  struct Case {
    const char* text;
    const char* function;
    const char* value;
  } cases[] = {
      {"DE\nEND 7", "", "7"},                        // no function names
      {"DEF_FN AB\nEND 'ab'", "AB", "ab"},            // two bytes of names
      {"DEF_FN ABC\nEND 1+2", "ABC", "3"},            // three bytes
      {"DEF_FN A\nEND 1\nDEF_FN B\nEND 2", "B", "2"}  // "A,B": three bytes
  };
  for (const Case& c : cases) {
    PutProcedure("T.PRX", c.text);
    EXPECT_EQ(Value(c.function, "T.PRX"), c.value) << c.text;
  }
}

}  // namespace
}  // namespace zuda
