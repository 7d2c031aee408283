// The data files' side of the expression language: field references NAME{FILE} (resolved by
// the dictionary, read from and written into the record buffer of the engine) and the record
// built-ins FILEFIND, FILEREL, FILELOCATE, FILESEL (file sets), KEY$, IER, FN#FLEN and FN$FLDS
// (on fields).
//
// The evaluator knows neither: the field references reach it through the FieldReferenceHooks of
// expr/scan.h (hook::kFieldReference), the built-ins through the registration table of expr/functions.h.
// Both are installed at start-up, after the expression library's own built-ins
// (InstallBuiltins): FILESEL, FN#FLEN and FN$FLDS keep the functions registered before them for
// the cases that are not about data files (plain file handles and names, variables, arrays,
// screen fields) and hand those calls on to them.
//
// Values:
//  - a field reads as its bytes from half 1 of the record buffer; the evaluator reads a field of
//    a numeric type ("N", "L", digits) as a number;
//  - an assignment converts the value (a number by the evaluator's number-to-text rule) to the
//    field's stored form;
//  - {FILE} alone reads as the file's number and cannot be assigned;
//  - FN$FLDS(NAME{FILE}; half) gives the field's raw bytes from half 1 or 2 (no number
//    conversion), FN$FLDS({FILE}; half) the whole half of the record buffer.
#pragma once

#include <cstdint>

#include "core/strval.h"
#include "expr/scan.h"

namespace zuda {

// The hooks the evaluator calls for field references.
const FieldReferenceHooks* DataFieldReferenceHooks() noexcept;
// Installs them in the HookTable (slot hook::kFieldReference). Safe to call again.
void InstallFieldReferences() noexcept;

// Installs the field references and registers the record built-ins. Call once at start-up
// after InstallBuiltins(); calling it again changes nothing.
void InstallDataBuiltins() noexcept;

}  // namespace zuda
