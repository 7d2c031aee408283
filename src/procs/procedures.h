// Procedures: the compiler that turns a procedure file into a CompiledProcedure and the
// executor that runs it.
//
// A procedure file is a line file of statements: remarks (empty lines and first words starting
// with ";", "#" or "/"), labels (":NAME", standing for the next statement), function entries
// ("DEF_FN NAME", standing for the next statement), keyword statements (the first word found in
// kProcedureKeywords exactly or upper-cased) and expression statements (every other line,
// evaluated whole). Statements are numbered 1, 2, ... without the remark, label and DEF_FN
// lines; every message names statements by that number "(+ remmarks)".
//
// Where things live: each compiled procedure is one element of RecordTable slot 10
// (rslot::kProcedures), the newest last; the element holds pointers into ONE memory block of
// owner tag 7 (tag::kProcCompiler) that carries the return stack, the statement table, the
// function entries, the function names, the statement texts and the expression plans of the
// statements that may have one (caches only: a run gives the same results without them).
//
// States of a procedure: compiled (element in slot 10) -> running (any number of nested runs;
// each run keeps its own position and return-stack depth) -> unloaded (block freed, element
// removed, later elements move down one). A run by file name compiles, runs and unloads.
//
// Invariants:
//  1. A failed compile stores nothing in slot 10 and holds no block.
//  2. Every statement argument is a valid position (0 .. statement count) once compiled: jumps
//     and block ends never point outside the procedure.
//  3. The statement loop allocates nothing from the heap; each statement's expansion and
//     evaluation live in the string area under a frame released after the statement.
//  4. A run leaves the ArgumentStack (environment section 35), the string area and, with call
//     flag kLocalScope, the variable store as it found them (the END value of a run with
//     kReturnsValue is the one item it adds, on environment section 30).
#pragma once

#include <cstdint>

#include "core/strval.h"

namespace zuda {

struct ExpressionPlan;  // expr/eval.h

// Statement kinds: the 1-based position of the keyword in kProcedureKeywords; 0 is an
// expression statement.
namespace prc {
inline constexpr uint16_t kExpression = 0;
inline constexpr uint16_t kGoto = 1;
inline constexpr uint16_t kGosub = 2;
inline constexpr uint16_t kCall = 3;
inline constexpr uint16_t kReturn = 4;
inline constexpr uint16_t kEndIf = 5;
inline constexpr uint16_t kLoop = 6;
inline constexpr uint16_t kLoopWhile = 7;
inline constexpr uint16_t kLoopUntil = 8;
inline constexpr uint16_t kElse = 9;
inline constexpr uint16_t kIf = 10;
inline constexpr uint16_t kIfTrue = 11;
inline constexpr uint16_t kDoWhile = 12;
inline constexpr uint16_t kIfFalse = 13;
inline constexpr uint16_t kDoUntil = 14;
inline constexpr uint16_t kDo = 15;
inline constexpr uint16_t kDefFn = 16;
inline constexpr uint16_t kLocalVars = 17;
inline constexpr uint16_t kEnd = 18;
inline constexpr uint16_t kFirstCommand = 19;  // ACCEPT; 19..53 are command statements
inline constexpr uint16_t kLastCommand = 53;   // SYSTEM
}  // namespace prc

inline constexpr StrVal kProcedureKeywords = Lit(
    "GOTO,GOSUB,CALL,RETURN,ENDIF,LOOP,LOOP_WHILE,LOOP_UNTIL,ELSE,IF,IF_TRUE,DO_WHILE,IF_FALSE,"
    "DO_UNTIL,DO,DEF_FN,LOCALVARS,END,ACCEPT,BOUNDS,COLOR,CONNECT,DEVICE,DLOCATE,DPRINT,"
    "ENDDEVICE,EXPORT,FILESELECT,IMPORT,KILL,LOADSTRUCT,LOCATE,MESSAGE,PRINT,SHELL,READ,REMOTE,"
    "REPORT,DOCPRINT,WAIT,WINMENU,WINOPEN,WINCLOSE,WINSELECT,WINPROG,RC_DELETE,RC_INSERT,"
    "RC_UPDATE,RC_WRITE,FILESTRUCT,FILESCAN,STATSTEPS,SYSTEM");

// Limits of one procedure.
inline constexpr uint16_t kMaxProcedureLabels = 128;     // the 129th gives kOutOfMemory
inline constexpr uint16_t kMaxProcedureFunctions = 128;  // the 129th gives kOutOfMemory
inline constexpr uint16_t kMaxBlockDepth = 16;           // the 17th open block gives kOutOfMemory
inline constexpr uint16_t kMaxProcedureNameLength = 1024;  // label / function names, joined
inline constexpr uint16_t kReturnStackDepth = 64;        // a 65th GOSUB gives kPrcStackError
inline constexpr uint16_t kCommandHandlerSlots = 16;

// The trace file, written when _TRACE has kTraceStatements (no folder: the working folder).
inline constexpr StrVal kProcedureTraceFile = Lit("PrcLog.txt");
inline constexpr uint16_t kTraceStatements = 8;

// Error areas of the LastError record used here.
inline constexpr uint16_t kAreaExecCompiler = 7;
inline constexpr uint16_t kAreaExecProcedure = 8;

// Call flags of RunProcedure.
namespace prcflag {
inline constexpr uint16_t kLocalScope = 1;    // variables created by the run disappear after it
inline constexpr uint16_t kReturnsValue = 2;  // END pushes the value on top of the string area
                                              // as an item of environment section 30
}  // namespace prcflag

struct ProcedureStatement {
  uint16_t kind = 0;
  uint16_t argument = 0;  // jump target / block partner: a 0-based statement index
};

// One element of RecordTable slot 10. Every pointer points into `block`.
struct CompiledProcedure {
  void* block = nullptr;                          // owner tag 7
  ProcedureStatement* statements = nullptr;       // statement_count entries
  uint16_t* return_stack = nullptr;               // kReturnStackDepth positions
  const char* texts = nullptr;                    // statement texts, each ended by NUL
  uint32_t texts_length = 0;                      // bytes of `texts`, the NULs included
  uint16_t statement_count = 0;
  uint16_t position = 0;                          // where a run starts (0 after compiling)
  uint16_t stack_depth = 0;                       // 0 after compiling
  uint16_t function_count = 0;
  const char* function_names = nullptr;           // DEF_FN names joined with ","
  uint32_t function_names_length = 0;
  const uint16_t* function_entries = nullptr;     // statement index per function name
  uint16_t result = 0;                            // the compile result (0)
  const uint32_t* text_offsets = nullptr;         // offset of statement n's text in `texts`
  // Expression and condition statements that may be evaluated through a plan (see
  // expr/eval.h): plan_of[n] is statement n's plan in `plans`, or kNotFound. The plans start
  // untried and fill in as the statements run; they are the same for every run.
  const uint16_t* plan_of = nullptr;              // statement_count entries
  ExpressionPlan* plans = nullptr;
};

// ---- compiling ---------------------------------------------------------------------------

// Compiles the procedure file `name` (joined to the application folder, environment item
// (0, 5)). Returns the new element's index in slot 10 (below 122) or an error: kFileNotFound with
// the name as pending message for an empty name or an unreadable file; kSyntaxError (SINTAXERROR)
// with a message appended to the pending message for a missing label, a closer without opener, a
// block left open at the end, a label or function name holding ","; kOutOfMemory for more than 128
// labels or functions or a block nesting above 16, and for a line that does not fit the string
// area's free space (it is never cut); kInternalError when slot 10 refuses the element. The result
// is recorded in error area 7. Installs the ProcedureHook.
[[nodiscard]] ErrCode CompileProcedureFile(StrVal name) noexcept;

// The same over a text whose lines are separated by CR, LF or CR LF (tests, tools).
[[nodiscard]] ErrCode CompileProcedureText(StrVal text) noexcept;

// The keyword of statement kind k (1..53) as a view of a constant; the empty text for 0 and
// every other k.
StrVal ProcedureKeyword(uint16_t kind) noexcept;

// The statement kind of a first word: exact match first, then upper-cased; 0 when no keyword.
uint16_t ProcedureKindOf(StrVal word) noexcept;

// Frees the block of element `index` of slot 10 and removes the element (later ones move
// down). An index of 122 or more is returned unchanged (an error of an earlier step); a
// missing element gives 141.
[[nodiscard]] ErrCode UnloadProcedure(ErrCode index) noexcept;

// Unloads every compiled procedure (program end, tests).
void UnloadAllProcedures() noexcept;

uint16_t ProcedureCount() noexcept;
// Element `index` of slot 10, or null. Valid until the next compile or unload.
const CompiledProcedure* ProcedureAt(uint16_t index) noexcept;
// View of statement n's text (0-based); the empty text past the end.
StrVal ProcedureStatementText(const CompiledProcedure& procedure, uint16_t n) noexcept;

// A report's procedure file: compiled for the run (CompileProcedureFile's result), and the
// procedure compiled last this way unloaded after it. The report engine calls these through
// its loader and unloader; nested report runs are allowed up to 8 deep (kPrcStackError beyond).
[[nodiscard]] ErrCode CompileReportProcedure(StrVal file) noexcept;
void UnloadReportProcedure() noexcept;

// ---- running -----------------------------------------------------------------------------

// Runs a procedure: takes a StoreMark; compiles `file` when it is given (an error of 122 or
// more ends the call with it); finds `function` among the DEF_FN names of slot 10 from the
// newest procedure to the oldest (kSyntaxError with the name as pending message when none has it)
// or, with no function, takes the newest procedure from its first statement (kSyntaxError with
// neither a file nor a function); runs it; unloads what `file` compiled; with kLocalScope restores
// the StoreMark. A failing statement records its result in error area 8 and appends "Line: n (+
// remmarks):\r\nKEYWORD text" to the pending message. A whole-procedure run (no function) restores
// the FileSet stack to its depth at the start when the result is 128 or less. Arguments for
// LOCALVARS are taken from the ArgumentStack (environment section 35).
[[nodiscard]] ErrCode RunProcedure(StrVal function, StrVal file, uint16_t flags) noexcept;

// Runs compiled procedure `index` of slot 10 whole, from its first statement, as RunProcedure
// runs a procedure without a function name (file sets restored, "Line:" message, local scope
// with kLocalScope, the END value with kReturnsValue); the procedure stays loaded. kInternalError
// for a missing element.
[[nodiscard]] ErrCode RunCompiledProcedure(uint16_t index, uint16_t flags) noexcept;

// RunProcedure with arguments: each text is evaluated as an expression (an empty one stands
// for an omitted argument) and its value, as text (numbers in _PRECIS notation), is pushed on
// the ArgumentStack, where LOCALVARS takes them in order. The stack is cut back to its depth
// afterwards; a run that succeeded without taking every argument gives kSyntaxError with the
// pending message "LOCALVARS". An argument that fails to evaluate ends the call with its code.
[[nodiscard]] ErrCode RunProcedureWithArguments(StrVal function, StrVal file, uint16_t flags,
                                  const StrVal* arguments, uint16_t count) noexcept;

// The CALL statement "name,file,scope arguments": the first blank-separated word is split at
// ","; name and file are used as their values when they evaluate to a text, else as written;
// scope (default 1, kLocalScope) is evaluated as an integer and becomes the call flags; the rest
// of the line is the argument list (expressions separated by "," or ";"), run as
// RunProcedureWithArguments does.
[[nodiscard]] ErrCode CallProcedureStatement(StrVal text) noexcept;

// Installs RunProcedure as the ProcedureHook (hook slot 1): EXEC$(name; file) runs function
// `name` (or, with an empty name, the whole file) and its END value is the result. Called once
// at start-up; calling again changes nothing.
void InstallProcedureHook() noexcept;

// Command statements (kinds 19..53) go to the first installed handler in slot order; with none
// installed they end the run with 148. A handler receives the kind, the argument count (at most
// 16), each argument's kind (0 number, 1 text), its rounded integer (0 for a text) and its
// text (the formatted number for a number); a non-zero result ends the run.
using StatementCommandHandler = ErrCode (*)(uint16_t kind, uint16_t count, const uint16_t* kinds,
                                            const int16_t* integers,
                                            const StrVal* texts) noexcept;
// Installs (null: empties) slot 0..15; 255 for a slot beyond 15, else the slot.
uint16_t SetCommandHandler(uint16_t slot, StatementCommandHandler handler) noexcept;

// The FileSet stack lives with the data files, above this library: the run-time installs how
// deep it is and how to pop one set ("RESTORE"). Unset, nothing is restored.
using FileSetDepthFunction = uint16_t (*)() noexcept;
using FileSetRestoreFunction = ErrCode (*)() noexcept;
void SetProcedureFileSetHandlers(FileSetDepthFunction depth,
                                 FileSetRestoreFunction restore) noexcept;

// The progress pop-up's cancel check, asked before every statement: a non-zero answer ends the
// run with it. Unset, it answers 0.
using ProcedureCancelCheck = ErrCode (*)() noexcept;
void SetProcedureCancelCheck(ProcedureCancelCheck check) noexcept;

}  // namespace zuda
