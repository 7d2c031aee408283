// zuda-tool dump FILE: prints the records of a data file in key 1 order.
//
// FILE is the file's number or its logical name (as the dictionary's FileNumberOf reads it).
// The file is opened read-only with its index, walked from its first record by key 1, and
// closed again; no record is written, and a file without a data file prints nothing (it is not
// created). One line per record, its fields in dictionary order
// separated by tabs: a field's trailing blanks are removed, and the leading blanks of fields
// stored right-aligned (numbers and the other types that are not texts or dates) too. Bytes
// below 32 or above 126 are written as \xHH, as every subcommand writes them.
//
// Exit code: 0; kBadCommandLine (BADCOMMANDLINE) without exactly one argument; kFileOutBound
// (FILEOUTBOUND) for a file the dictionary does not declare; otherwise the code of the failing open
// or read, with "E code text" on standard error.
#pragma once

#include "tools/zuda_tool.h"

namespace zuda::tool {

int ToolDump(const Arguments& arguments);

}  // namespace zuda::tool
