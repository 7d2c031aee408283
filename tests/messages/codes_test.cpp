// The names of the result codes, checked code by code against the table of names.
#include "messages/codes.h"
#include "support/strval_text.h"

#include <gtest/gtest.h>

#include <string>

namespace zuda {
namespace {

// Two tests check the text that ErrorName gives for a result code. The first walks a table of
// codes and names and expects each name exactly, including its spelling and capitals. The second
// tries codes at and beyond the edges of that table and expects the common fallback name.
struct NamedCode {
  ErrCode code;
  const char* name;
};

// The codes run from 122 to 185 without a gap. 182 is listed with the name "Undefined", the same
// text that unnamed codes get.
constexpr NamedCode kNames[] = {
    {122, "User Canceled"},     {123, "Null Expression"},       {124, "Undef.Warning"},
    {125, "Type Warning"},      {126, "Bad user data"},         {127, "Out of Data"},
    {128, "Type Mismatch"},     {129, "Loop Failure"},          {130, "Disk I/O"},
    {131, "File I/O"},          {132, "Procedure Execution"},   {133, "PRCSTCKERROR"},
    {134, "TRANSUPERROR"},      {135, "VARHANDLERROR"},         {136, "DISKREADERROR"},
    {137, "DISKWRITERROR"},     {138, "DISKOPENERROR"},         {139, "NETACCESERROR"},
    {140, "BADEXPRESION"},      {141, "INTERNALERROR"},         {142, "FARHEAPINIERR"},
    {143, "Screen Environ"},    {144, "INDEXCMDERROR"},         {145, "OUTOFMEMORY"},
    {146, "STRINGTOOLONG"},     {147, "SINTAXERROR"},           {148, "FEATUREREMOVED"},
    {149, "DIMSTRUCERROR"},     {150, "BADSTRINGTYPE"},         {151, "BADFILENUMBER"},
    {152, "FORMATFAILURE"},     {153, "STRCONCATERR"},          {154, "MEMORYALLOCERR"},
    {155, "EXPCALCERROR"},      {156, "LOADSTRERROR"},          {157, "VARNAMEERROR"},
    {158, "BADCOMMANDLINE"},    {159, "STROUTBOUND"},           {160, "MEMTESTERROR"},
    {161, "FILEOUTBOUND"},      {162, "SQLERROR"},              {163, "BADINPUTDATA"},
    {164, "File Not Found"},    {165, "File Exist"},            {166, "File Opening"},
    {167, "CHILDEXECERROR"},    {168, "DATAOUTBOUND"},          {169, "FILENOTINIT"},
    {170, "COMMONCTLERROR"},    {171, "DEVICETIMEOUT"},         {172, "DEVICEIOERROR"},
    {173, "SYSTEMCMDERROR"},    {174, "User Check Fail"},       {175, "Permission Denied"},
    {176, "StructMemError"},    {177, "ScreenStructErr"},       {178, "Memory Leaks"},
    {179, "Windows Control Error"}, {180, "Memory Overflow"},   {181, "Variable ScreenField"},
    {182, "Undefined"},         {183, "Data Already exist"},    {184, "Only Local Access"},
    {185, "Graphic Support Low"},
};

TEST(ErrorNameTest, EveryNamedCodeHasItsExactName) {
  for (const NamedCode& entry : kNames) {
    EXPECT_EQ(Str(ErrorName(entry.code)), entry.name) << "code " << entry.code;
  }
}

TEST(ErrorNameTest, CodesWithoutANameAreUndefined) {
  // 121 and 186 are the direct neighbours of the named range, so they catch a bound that is off by
  // one. 0 and 0xFFFF try the far ends. The braces give each element the type ErrCode, which the
  // list in the loop needs.
  for (ErrCode code : {ErrCode{0}, ErrCode{1}, ErrCode{120}, ErrCode{121}, ErrCode{182},
                       ErrCode{186}, ErrCode{1000}, ErrCode{0xFFFF}}) {
    EXPECT_EQ(Str(ErrorName(code)), "Undefined") << "code " << code;
  }
}

}  // namespace
}  // namespace zuda
