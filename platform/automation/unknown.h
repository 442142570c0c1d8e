// The root of every automation interface: reference counting and the query for another
// interface of the same object, and ComPtr, the owning reference that callers keep.
#pragma once

#include <cstdint>
#include <utility>

#include "guid.h"
#include "hresult.h"

namespace kx::ole {

// An object lives as long as someone holds a reference; the last Release frees it.
// Interfaces are abstract classes; every interface names its id as kIID.
class IUnknown {
 public:
  static constexpr IID kIID = GuidLiteral("{00000000-0000-0000-C000-000000000046}");

  // On success *out holds a new reference (released by the caller); on failure nullptr
  // and E_NOINTERFACE.
  virtual HRESULT QueryInterface(const IID& iid, void** out) = 0;
  virtual uint32_t AddRef() = 0;
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;  // objects die through Release, never through delete
};

// An owning interface reference: copies AddRef, destruction Releases.
template <class T>
class ComPtr {
 public:
  ComPtr() = default;
  ComPtr(std::nullptr_t) {}  // NOLINT: a null reference reads naturally as nullptr
  // Takes a new reference of its own on `p`.
  explicit ComPtr(T* p) : p_(p) {
    if (p_) p_->AddRef();
  }
  ComPtr(const ComPtr& other) : ComPtr(other.p_) {}
  ComPtr(ComPtr&& other) noexcept : p_(std::exchange(other.p_, nullptr)) {}
  template <class U>
  ComPtr(const ComPtr<U>& other) : ComPtr(static_cast<T*>(other.Get())) {}  // NOLINT
  ~ComPtr() { Reset(); }

  ComPtr& operator=(ComPtr other) noexcept {
    std::swap(p_, other.p_);
    return *this;
  }

  // Adopts a reference the caller already owns (the result of QueryInterface,
  // CreateInstance, an out parameter).
  static ComPtr Attach(T* p) {
    ComPtr result;
    result.p_ = p;
    return result;
  }
  // Gives up the reference without releasing it.
  T* Detach() { return std::exchange(p_, nullptr); }
  void Reset() {
    if (T* p = std::exchange(p_, nullptr)) p->Release();
  }

  T* Get() const { return p_; }
  T* operator->() const { return p_; }
  T& operator*() const { return *p_; }
  explicit operator bool() const { return p_ != nullptr; }
  // For out parameters: releases what is held and hands out the slot.
  T** ReleaseAndGetAddressOf() {
    Reset();
    return &p_;
  }

  // Asks the object for another interface; null when it has none.
  template <class U>
  ComPtr<U> As() const {
    void* out = nullptr;
    if (!p_ || Failed(p_->QueryInterface(U::kIID, &out))) return {};
    return ComPtr<U>::Attach(static_cast<U*>(out));
  }

  friend bool operator==(const ComPtr& a, const ComPtr& b) { return a.p_ == b.p_; }

 private:
  T* p_ = nullptr;
};

}  // namespace kx::ole
