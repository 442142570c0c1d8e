// The base of every automation object: reference counting, the apartment rule, the error
// boundary, and IDispatch answered from the class's dispatch table.
//
//   class TFoo : public AutomationObject<IFoo> {
//    public:
//     TFoo() : AutomationObject(FooModule(), FooTable()) {}
//     HRESULT get_Name(std::u16string* value) override {
//       return Guard([&] { *value = name_; });
//     }
//   };
//   ComPtr<TFoo> foo = MakeObject<TFoo>();
#pragma once

#include <atomic>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>

#include "platform/automation/dispatch.h"
#include "platform/automation/error_info.h"
#include "platform/automation/interfaces.h"
#include "platform/automation/server_module.h"

namespace kx::ole {

class ObjectCore {
 public:
  ObjectCore(const ObjectCore&) = delete;
  ObjectCore& operator=(const ObjectCore&) = delete;

  // Objects answer only on the thread that made them (their apartment); there is no
  // marshalling to another thread.
  bool OnOwnerThread() const { return std::this_thread::get_id() == owner_; }

 protected:
  ObjectCore(ServerModule& module, const DispatchTableBase& table);
  virtual ~ObjectCore();

  // Runs a member's body at the boundary: from another thread it returns
  // RPC_E_WRONG_THREAD and runs nothing; an exception becomes a failure result and the
  // thread's error info (source: the class's ProgID, the interface's IID). The body may
  // return void (success) or an HRESULT of its own.
  template <class Body>
  HRESULT Guard(Body&& body) noexcept {
    if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
    try {
      if constexpr (std::is_same_v<decltype(body()), void>) {
        body();
        return S_OK;
      } else {
        return body();
      }
    } catch (...) {
      return ErrorFromCurrentException(table_.ProgId(), table_.Interface().iid);
    }
  }

  uint32_t AddRefCore() { return refs_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // Frees the object when the last reference goes.
  uint32_t ReleaseCore();

  ServerModule& module_;
  const DispatchTableBase& table_;

 private:
  std::atomic<uint32_t> refs_{1};  // the reference MakeObject hands out
  std::thread::id owner_;
};

template <class I>
class AutomationObject : public I, public ObjectCore {
 public:
  HRESULT QueryInterface(const IID& iid, void** out) override {
    if (!out) return E_POINTER;
    if (iid == IUnknown::kIID || iid == IDispatch::kIID || iid == I::kIID) {
      *out = static_cast<I*>(this);
      AddRefCore();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  uint32_t AddRef() override { return AddRefCore(); }
  uint32_t Release() override { return ReleaseCore(); }

  HRESULT GetTypeInfoCount(uint32_t* count) override {
    if (!count) return E_POINTER;
    return Guard([&] { *count = 1; });
  }
  HRESULT GetTypeInfo(uint32_t index, ITypeInfo** info) override {
    if (!info) return E_POINTER;
    *info = nullptr;
    return Guard([&]() -> HRESULT {
      if (index != 0) return DISP_E_BADINDEX;
      *info = CreateTypeInfo(table_.TypeLib(), table_.Interface(), &module_).Detach();
      return S_OK;
    });
  }
  HRESULT GetIDsOfNames(const std::u16string* names, uint32_t count, DISPID* ids) override {
    if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
    return table_.GetIDsOfNames(names, count, ids);
  }
  HRESULT Invoke(DISPID member, uint16_t flags, std::span<const OleVariant> args,
                 OleVariant* result, ExcepInfo* excep_info, uint32_t* arg_error) override {
    if (!OnOwnerThread()) return RPC_E_WRONG_THREAD;
    return TypedTable().Invoke(*this, member, flags, args, result, excep_info, arg_error);
  }

 protected:
  AutomationObject(ServerModule& module, const DispatchTable<I>& table)
      : ObjectCore(module, table) {}

 private:
  const DispatchTable<I>& TypedTable() const { return static_cast<const DispatchTable<I>&>(table_); }
};

// Makes an object and hands out its first reference.
template <class T, class... Args>
ComPtr<T> MakeObject(Args&&... args) {
  return ComPtr<T>::Attach(new T(std::forward<Args>(args)...));
}

}  // namespace kx::ole
