#include "platform/device/AddressBook.h"

#include <string_view>
#include <utility>
#include <vector>

#include "platform/dispatch/Dispatch.h"

namespace pellam::device {

namespace {

[[maybe_unused]] const dispatch::QueueAffinity& mainQueueAffinity() {
    static const dispatch::QueueAffinity affinity(dispatch::Queue::main());
    return affinity;
}

}  // namespace

std::string compositeNameOf(const std::string& givenName, const std::string& familyName, bool familyFirst) {
    const std::string& first = familyFirst ? familyName : givenName;
    const std::string& second = familyFirst ? givenName : familyName;
    if (first.empty()) return second;
    if (second.empty()) return first;
    return first + " " + second;
}

namespace {

std::string trimmedPart(std::string_view text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(" \t\r\n");
    return std::string(text.substr(first, last - first + 1));
}

}  // namespace

std::string postalAddressText(const std::vector<std::string>& parts) {
    const auto part = [&](std::size_t i) { return i < parts.size() ? trimmedPart(parts[i]) : std::string(); };
    std::vector<std::string> lines;
    const auto addLines = [&](const std::string& text) {
        // A street may hold line breaks of its own.
        std::size_t from = 0;
        for (;;) {
            const auto nl = text.find('\n', from);
            if (auto line = trimmedPart(std::string_view(text).substr(from, nl - from)); !line.empty())
                lines.push_back(std::move(line));
            if (nl == std::string::npos) break;
            from = nl + 1;
        }
    };
    addLines(part(0));
    addLines(part(1));
    addLines(part(2));
    std::string town = part(3);
    if (const auto region = part(4); !region.empty()) town += town.empty() ? region : ", " + region;
    if (const auto code = part(5); !code.empty()) town += town.empty() ? code : " " + code;
    addLines(town);
    addLines(part(6));
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty()) text += '\n';
        text += line;
    }
    return text;
}

AddressBook::Token AddressBookObservers::add(AddressBook::ChangeObserver observer) {
    MutexLock lock(mutex_);
    const AddressBook::Token token = nextToken_++;
    observers_[token] = std::make_shared<AddressBook::ChangeObserver>(std::move(observer));
    return token;
}

void AddressBookObservers::remove(AddressBook::Token token) {
    MutexLock lock(mutex_);
    observers_.erase(token);
}

void AddressBookObservers::notifyOnMainQueue() {
    std::vector<std::weak_ptr<AddressBook::ChangeObserver>> observers;
    {
        MutexLock lock(mutex_);
        for (const auto& [token, observer] : observers_) observers.push_back(observer);
    }
    dispatch::Queue::main()->async([observers = std::move(observers)] {
        PELLAM_CHECK_ON_QUEUE(mainQueueAffinity(), "address book change observers");
        for (const auto& weak : observers)
            if (const auto observer = weak.lock()) (*observer)();
    });
}

}  // namespace pellam::device
