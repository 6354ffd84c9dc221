/*
 * Stores any copyable callable of one signature in a fixed buffer and reaches it through a table
 * of function pointers made for its type. The constructor picks the table: one for a target living
 * in the buffer, one for a buffer that holds a pointer to a heap copy. A null table pointer means
 * empty, and copying, moving, calling and destroying all go by it. The buffer therefore holds a
 * live target exactly while the table pointer is set.
 */
#pragma once
// An owning callable that keeps a small closure inside itself: a getter capturing a few
// signals and numbers is held without a heap block; a larger one is boxed.
#include <cstddef>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace ulra {

template <class Sig, size_t Room = 48>
class SmallFn;

template <class R, class... A, size_t Room>
class SmallFn<R(A...), Room> {
 public:
  SmallFn() = default;
  SmallFn(std::nullptr_t) {}  // NOLINT
  template <class F>
    requires(!std::is_same_v<std::decay_t<F>, SmallFn> &&
             std::is_invocable_r_v<R, std::decay_t<F>&, A...> &&
             std::is_copy_constructible_v<std::decay_t<F>>)
  SmallFn(F&& f) {  // NOLINT: any callable converts, as to std::function
    using Target = std::decay_t<F>;
    // A null pointer or empty std::function makes an empty object, so the bool test tells the
    // truth and no null target is called.
    if constexpr (std::is_same_v<Target, std::function<R(A...)>> || std::is_pointer_v<Target>) {
      if (f == nullptr) return;
    }
    if constexpr (fits<Target>) {
      ::new (static_cast<void*>(room_)) Target(std::forward<F>(f));
      ops_ = &inline_ops<Target>;
    } else {
      ::new (static_cast<void*>(room_)) Target*(new Target(std::forward<F>(f)));
      ops_ = &boxed_ops<Target>;
    }
  }
  SmallFn(const SmallFn& o) : ops_(o.ops_) {
    if (ops_ != nullptr) ops_->copy(room_, o.room_);
  }
  SmallFn(SmallFn&& o) noexcept : ops_(o.ops_) {
    if (ops_ != nullptr) {
      ops_->move(room_, o.room_);
      // The move has destroyed the source's target, so the source must forget it or its destructor
      // would destroy it again.
      o.ops_ = nullptr;
    }
  }
  SmallFn& operator=(const SmallFn& o) {
    if (this != &o) {
      // The copy is made first; if it throws, the old target is still whole.
      SmallFn copy(o);
      *this = std::move(copy);
    }
    return *this;
  }
  SmallFn& operator=(SmallFn&& o) noexcept {
    if (this != &o) {
      clear();
      if (o.ops_ != nullptr) {
        o.ops_->move(room_, o.room_);
        ops_ = o.ops_;
        o.ops_ = nullptr;
      }
    }
    return *this;
  }
  SmallFn& operator=(std::nullptr_t) {
    clear();
    return *this;
  }
  ~SmallFn() { clear(); }

  explicit operator bool() const { return ops_ != nullptr; }
  R operator()(A... args) const {
    if (ops_ == nullptr) throw std::bad_function_call();
    // The target is called as non-const even through a const object, so a mutable closure may
    // change its state.
    return ops_->call(const_cast<unsigned char*>(room_), std::forward<A>(args)...);
  }

  // The callable handed on as a std::function, moved rather than wrapped.
  std::function<R(A...)> to_function() && {
    if (ops_ == nullptr) return {};
    std::function<R(A...)> f = ops_->take(room_);
    // Taking only moves from the target; what is left in the buffer or on the heap still has to be
    // destroyed.
    clear();
    return f;
  }
  std::function<R(A...)> to_function() const& { return SmallFn(*this).to_function(); }

 private:
  struct Ops {
    R (*call)(void*, A&&...);
    void (*copy)(void* to, const void* from);
    void (*move)(void* to, void* from) noexcept;  // leaves from destroyed
    void (*destroy)(void*) noexcept;
    std::function<R(A...)> (*take)(void*);
  };
  // A target that may throw while moving is boxed whatever its size, because the move entry is
  // noexcept.
  template <class T>
  static constexpr bool fits = sizeof(T) <= Room && alignof(T) <= alignof(std::max_align_t) &&
                               std::is_nothrow_move_constructible_v<T>;
  template <class T>
  static constexpr Ops inline_ops{
      [](void* p, A&&... a) -> R {
        return std::invoke(*static_cast<T*>(p), std::forward<A>(a)...);
      },
      [](void* to, const void* from) { ::new (to) T(*static_cast<const T*>(from)); },
      [](void* to, void* from) noexcept {
        ::new (to) T(std::move(*static_cast<T*>(from)));
        static_cast<T*>(from)->~T();
      },
      [](void* p) noexcept { static_cast<T*>(p)->~T(); },
      [](void* p) { return std::function<R(A...)>(std::move(*static_cast<T*>(p))); },
  };
  // Moving a boxed target hands over the pointer alone, so the target stays where it is and
  // nothing is allocated.
  template <class T>
  static constexpr Ops boxed_ops{
      [](void* p, A&&... a) -> R {
        return std::invoke(**static_cast<T**>(p), std::forward<A>(a)...);
      },
      [](void* to, const void* from) { ::new (to) T*(new T(**static_cast<T* const*>(from))); },
      [](void* to, void* from) noexcept { ::new (to) T*(*static_cast<T**>(from)); },
      [](void* p) noexcept { delete *static_cast<T**>(p); },
      [](void* p) { return std::function<R(A...)>(std::move(**static_cast<T**>(p))); },
  };
  void clear() {
    if (ops_ != nullptr) {
      ops_->destroy(room_);
      ops_ = nullptr;
    }
  }

  alignas(std::max_align_t) unsigned char room_[Room];
  const Ops* ops_{nullptr};
};

}  // namespace ulra
