// Field references for the evaluator: resolution by the dictionary, reading from half 1 of the
// record buffer, writing in the field's stored form; see field_refs.h.
#include "data/field_refs.h"

#include "core/string_area.h"
#include "data/dictionary.h"
#include "data/engine.h"
#include "expr/hooks.h"

namespace zuda {
namespace {

ErrCode resolveReference(StrVal name, StrVal file, FieldReference* ref) noexcept {
  if (const ErrCode e = StrCheck(name)) return e;
  if (const ErrCode e = StrCheck(file)) return e;
  AreaFrame frame;
  // The dictionary reads the whole reference text.
  StrVal text = AreaConcat(name, Lit("{"));
  text = AreaConcat(text, file);
  text = AreaConcat(text, Lit("}"));
  if (const ErrCode e = StrCheck(text)) return e;
  const FieldRef resolved = ResolveFieldRef(text);
  if (resolved.result != 0) return resolved.result;
  ref->file = resolved.file_number;
  ref->field = resolved.field_number;
  ref->type = resolved.type;
  return 0;
}

StrVal readReference(const FieldReference& ref) noexcept {
  const StrVal bytes = ReadField(ref.file, ref.field, bufview::kCurrent);
  if (bytes.IsError()) return bytes;
  // The field is a view into the environment table: the value must be a string of its own.
  return AreaPushCopy(bytes);
}

ErrCode writeReference(const FieldReference& ref, StrVal text) noexcept {
  if (ref.field == 0) return err::kSyntaxError;
  return WriteField(ref.file, ref.field, text);
}

constexpr FieldReferenceHooks kHooks{resolveReference, readReference, writeReference};

const FieldReferenceHooks* hooks() noexcept { return &kHooks; }

}  // namespace

const FieldReferenceHooks* DataFieldReferenceHooks() noexcept { return &kHooks; }

void InstallFieldReferences() noexcept { SetFieldReferenceHook(hooks); }

}  // namespace zuda
