// Observing the few properties screens watch for changes: a view's `hidden`,
// a label's `text`, and properties an object of the application declares
// observable by name. Each observable property has a typed notifier; an
// observer gets the key path with the old and the new value on every set,
// also when the value did not change (screens compare the two themselves).
//
// An observation lasts until it is invalidated, until its token goes, or
// until the observed object goes: an observer that forgets to stop
// observing is never called on behalf of an object that is no more, and an
// object never calls into an observer that has gone. Main thread only
// (checked), as everything the ui layer shows.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/ui/MainThread.h"

namespace pellam::ui {

template <typename T>
struct KeyValueChange {
    std::string_view keyPath;
    T oldValue;
    T newValue;
};

namespace detail {

class KeyValueObserverList {
  public:
    virtual ~KeyValueObserverList() = default;
    virtual void remove(std::uint64_t id) = 0;
};

}  // namespace detail

// The token of one observation. Moving it moves the observation; dropping
// it ends it.
class [[nodiscard]] KeyValueObservation {
  public:
    KeyValueObservation() = default;
    KeyValueObservation(std::weak_ptr<detail::KeyValueObserverList> list, std::uint64_t id)
        : list_(std::move(list)), id_(id) {}
    ~KeyValueObservation() { invalidate(); }
    KeyValueObservation(KeyValueObservation&& other) noexcept
        : list_(std::move(other.list_)), id_(std::exchange(other.id_, 0)) {}
    KeyValueObservation& operator=(KeyValueObservation&& other) noexcept {
        if (this != &other) {
            invalidate();
            list_ = std::move(other.list_);
            id_ = std::exchange(other.id_, 0);
        }
        return *this;
    }
    KeyValueObservation(const KeyValueObservation&) = delete;
    KeyValueObservation& operator=(const KeyValueObservation&) = delete;

    // Ends the observation; no call reaches the observer after this returns.
    void invalidate() {
        if (const auto list = list_.lock()) list->remove(id_);
        list_.reset();
        id_ = 0;
    }
    // Whether the observation still stands: not ended, and the object alive.
    bool isObserving() const { return id_ != 0 && !list_.expired(); }

  private:
    std::weak_ptr<detail::KeyValueObserverList> list_;
    std::uint64_t id_ = 0;
};

// Untyped face of a notifier, for finding one by key path.
class KeyValueNotifierBase {
  public:
    explicit KeyValueNotifierBase(const char* keyPath) : keyPath_(keyPath) {}
    virtual ~KeyValueNotifierBase() = default;
    KeyValueNotifierBase(const KeyValueNotifierBase&) = delete;
    KeyValueNotifierBase& operator=(const KeyValueNotifierBase&) = delete;
    std::string_view keyPath() const { return keyPath_; }

  private:
    const char* keyPath_;
};

// The observers of one property of one object. The object owns it and calls
// notify from the property's setter.
template <typename T>
class KeyValueNotifier : public KeyValueNotifierBase {
  public:
    using Callback = std::function<void(const KeyValueChange<T>&)>;

    // `keyPath` is a string that outlives the notifier (a literal).
    explicit KeyValueNotifier(const char* keyPath) : KeyValueNotifierBase(keyPath) {}
    ~KeyValueNotifier() override {
        // A notice running while the object goes stops here.
        if (list_) list_->alive = false;
    }

    KeyValueObservation observe(Callback callback) {
        PELLAM_UI_CHECK_MAIN("a key-value observation");
        if (!list_) list_ = std::make_shared<List>();
        const std::uint64_t id = list_->nextId++;
        list_->entries.push_back({id, std::make_shared<Callback>(std::move(callback))});
        return {list_, id};
    }

    bool hasObservers() const { return list_ && !list_->entries.empty(); }

    // Tells every observer registered now, in the order they came. One that
    // is removed, or an object that goes, during the notice is not called
    // after that.
    void notify(const T& oldValue, const T& newValue) const {
        if (!hasObservers()) return;
        PELLAM_UI_CHECK_MAIN("a key-value change");
        const std::shared_ptr<List> list = list_;
        const auto entries = list->entries;
        const KeyValueChange<T> change{keyPath(), oldValue, newValue};
        for (const auto& entry : entries) {
            if (!list->alive) return;
            if (!list->contains(entry.id)) continue;
            (*entry.callback)(change);
        }
    }

  private:
    struct Entry {
        std::uint64_t id;
        std::shared_ptr<Callback> callback;
    };
    struct List : detail::KeyValueObserverList {
        std::vector<Entry> entries;
        std::uint64_t nextId = 1;
        bool alive = true;
        bool contains(std::uint64_t id) const {
            for (const Entry& e : entries) {
                if (e.id == id) return true;
            }
            return false;
        }
        void remove(std::uint64_t id) override {
            PELLAM_UI_CHECK_MAIN("a key-value observation");
            std::erase_if(entries, [id](const Entry& e) { return e.id == id; });
        }
    };
    std::shared_ptr<List> list_;
};

// A property with its value and its notifier, for objects of the
// application that declare a property observable.
template <typename T>
class ObservableProperty : public KeyValueNotifier<T> {
  public:
    explicit ObservableProperty(const char* keyPath, T initial = T{})
        : KeyValueNotifier<T>(keyPath), value_(std::move(initial)) {}

    const T& get() const { return value_; }
    void set(T value) {
        T old = std::exchange(value_, std::move(value));
        this->notify(old, value_);
    }

  private:
    T value_;
};

// An object whose properties can be observed by key path.
class KeyValueObservable {
  public:
    virtual ~KeyValueObservable() = default;

    // Observes the property at `keyPath`, whose values are of type T. An
    // unknown key path, or one whose values are of another type, is a
    // mistake in the calling code: it is logged and the observation returned
    // observes nothing.
    template <typename T>
    KeyValueObservation observeValueForKeyPath(std::string_view keyPath,
                                               typename KeyValueNotifier<T>::Callback callback) {
        auto* notifier = dynamic_cast<KeyValueNotifier<T>*>(notifierForKeyPath(keyPath));
        if (!notifier) {
            logUnobservable(keyPath);
            return {};
        }
        return notifier->observe(std::move(callback));
    }

  protected:
    // The notifier of an observable key path; null for any other. Subclasses
    // answer their own key paths and pass the rest to their base.
    virtual KeyValueNotifierBase* notifierForKeyPath(std::string_view /*keyPath*/) { return nullptr; }

  private:
    void logUnobservable(std::string_view keyPath) const;
};

}  // namespace pellam::ui
