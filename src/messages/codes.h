// The names of the result codes.
//
// The codes kUserCanceled … kGraphicSupportLow have names; they are one comma list in code order
// from 122, so the name of code n is item n - kInformation of kErrorNameList. The item of 182 is
// empty and keeps the codes after it in place. Code kInformation, code 182 and every code outside
// kUserCanceled … kGraphicSupportLow are "Undefined".
//
// Invariants:
//  1. The list holds no quotes, so items are split at every comma.
//  2. ErrorName returns a view into constant storage: it never touches the string area.
#pragma once

#include "core/strval.h"

namespace zuda {

inline constexpr ErrCode kFirstNamedCode = 122;
inline constexpr ErrCode kLastNamedCode = 185;

inline constexpr char kErrorNameList[] =
    "User Canceled,Null Expression,Undef.Warning,Type Warning,Bad user data,Out of Data,"
    "Type Mismatch,Loop Failure,Disk I/O,File I/O,Procedure Execution,PRCSTCKERROR,"
    "TRANSUPERROR,VARHANDLERROR,DISKREADERROR,DISKWRITERROR,DISKOPENERROR,NETACCESERROR,"
    "BADEXPRESION,INTERNALERROR,FARHEAPINIERR,Screen Environ,INDEXCMDERROR,OUTOFMEMORY,"
    "STRINGTOOLONG,SINTAXERROR,FEATUREREMOVED,DIMSTRUCERROR,BADSTRINGTYPE,BADFILENUMBER,"
    "FORMATFAILURE,STRCONCATERR,MEMORYALLOCERR,EXPCALCERROR,LOADSTRERROR,VARNAMEERROR,"
    "BADCOMMANDLINE,STROUTBOUND,MEMTESTERROR,FILEOUTBOUND,SQLERROR,BADINPUTDATA,"
    "File Not Found,File Exist,File Opening,CHILDEXECERROR,DATAOUTBOUND,FILENOTINIT,"
    "COMMONCTLERROR,DEVICETIMEOUT,DEVICEIOERROR,SYSTEMCMDERROR,User Check Fail,"
    "Permission Denied,StructMemError,ScreenStructErr,Memory Leaks,Windows Control Error,"
    "Memory Overflow,Variable ScreenField,,Data Already exist,Only Local Access,"
    "Graphic Support Low";

inline constexpr char kUndefinedName[] = "Undefined";

// The name of a code: a view into kErrorNameList, or "Undefined" when the code has none.
StrVal ErrorName(ErrCode code) noexcept;

}  // namespace zuda
