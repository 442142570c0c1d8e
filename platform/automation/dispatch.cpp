/*
 * Checks C++ method bindings against an interface description and does the type-independent work
 * of a late-bound call. While a DispatchTable is constructed, CheckBinding runs on each binding
 * and CheckComplete then compares the totals, so a mismatch throws before the table can be used.
 * At call time Invoke uses Resolve to choose the member and pad the arguments, runs the bound
 * method, and passes its result through Finish.
 */
#include "platform/automation/dispatch.h"

namespace kx::ole {

namespace {

// An out-of-range slot gives just the number, so CheckBinding can use this text to report a slot
// that has no member.
std::string SlotText(const InterfaceSpec& spec, uint16_t slot) {
  std::string text = std::string(spec.name) + " slot " + std::to_string(slot);
  if (slot >= 1 && slot <= spec.members.size())
    text += " (" + std::string(spec.members[slot - 1].name) + ")";
  return text;
}

// Whether a C++ parameter of kind `bound` can stand for the described type.
bool Fits(VarType bound, const TypeSpec& described) {
  if (bound == described.type) return true;
  // An enumeration is a 32-bit integer in C++ and may be bound as one.
  return described.type == VarType::kUserDefined && bound == VarType::kInt32;
}

}  // namespace

void DispatchTableBase::CheckBinding(uint16_t slot, size_t inputs, bool has_result,
                                     const std::vector<VarType>& input_types,
                                     VarType result_type) const {
  // Slots are 1-based; this test must come before the slot - 1 index below.
  if (slot < 1 || slot > interface_.members.size())
    throw Exception("Dispatch table of " + SlotText(interface_, slot) + ": no such slot");
  const MemberSpec& member = interface_.members[slot - 1];
  if (inputs != member.params.size() || has_result != (member.result.type != VarType::kVoid))
    throw Exception("Dispatch table of " + SlotText(interface_, slot) +
                    ": the method's parameters differ from the description");
  for (size_t i = 0; i < inputs; ++i)
    if (!Fits(input_types[i], member.params[i].type))
      throw Exception("Dispatch table of " + SlotText(interface_, slot) + ": parameter " +
                      std::to_string(i + 1) + " has another type than described");
  if (has_result && !Fits(result_type, member.result))
    throw Exception("Dispatch table of " + SlotText(interface_, slot) +
                    ": the result has another type than described");
}

// Compares counts only, so a duplicate could hide a gap; the DispatchTable constructor catches
// that while filling by_slot_.
void DispatchTableBase::CheckComplete(size_t bound) const {
  if (bound != interface_.members.size())
    throw Exception("Dispatch table of " + std::string(interface_.name) + ": " +
                    std::to_string(bound) + " bindings for " +
                    std::to_string(interface_.members.size()) + " members");
}

HRESULT DispatchTableBase::GetIDsOfNames(const std::u16string* names, uint32_t count,
                                         DISPID* ids) const {
  return LookUpNames(interface_, names, count, ids);
}

HRESULT DispatchTableBase::Resolve(DISPID member, uint16_t flags,
                                   std::span<const OleVariant> given,
                                   std::vector<OleVariant>& args, const MemberSpec** found) const {
  const MemberSpec* best = nullptr;
  for (const MemberSpec& m : interface_.members) {
    // Members may share a DISPID, such as a property's get and put; the flags then decide, and the
    // first match in description order wins.
    if (m.dispid != member) continue;
    if ((flags & static_cast<uint16_t>(m.kind)) == 0) continue;
    // A caller passing method|get reaches a get or a method alike; a put only when asked.
    if (!best) best = &m;
  }
  if (!best) return DISP_E_MEMBERNOTFOUND;
  const size_t wanted = best->params.size();
  if (given.size() > wanted) return DISP_E_BADPARAMCOUNT;
  args.assign(given.begin(), given.end());
  // With three parameters, the last optional, two arguments gain a Missing third. One argument
  // fails at i = 1 with DISP_E_BADPARAMCOUNT, while an explicit Missing there gives
  // DISP_E_PARAMNOTOPTIONAL.
  for (size_t i = 0; i < wanted; ++i) {
    if (i >= args.size()) args.push_back(OleVariant::Missing());
    if (args[i].IsMissing() && !best->params[i].optional)
      return i >= given.size() ? DISP_E_BADPARAMCOUNT : DISP_E_PARAMNOTOPTIONAL;
  }
  *found = best;
  return S_OK;
}

HRESULT DispatchTableBase::Finish(HRESULT hr, ExcepInfo* excep_info) const {
  if (Succeeded(hr)) return hr;
  // Reading also clears the thread's info. Invoke clears it before the call too, so an older error
  // is not blamed on this member.
  std::optional<ErrorInfo> info = GetErrorInfo();
  if (!info) return hr;  // a failure the member did not explain: its code is all there is
  if (excep_info) *excep_info = ExcepInfo{hr, std::move(info->source), std::move(info->description)};
  return DISP_E_EXCEPTION;
}

}  // namespace kx::ole
