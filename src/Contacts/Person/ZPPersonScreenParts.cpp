/*
 * Builds the table rows, alerts and texts for showing and editing a contact, and converts between
 * a card and the fields on screen. Editing starts with fieldsOf, which picks the editable parts of
 * a card; field rows then hold the text, and valuesOf reads the rows back into labelled values for
 * the write. A failed write ends in one of two alerts, and changesKeptMessage composes the text
 * for edits that met changes made elsewhere. The functions keep no state between calls. Postal
 * addresses take a separate path, in which the row and its height are computed apart and have to
 * agree.
 */
#include "Contacts/Person/ZPPersonScreenParts.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "platform/dispatch/Dispatch.h"
#include "platform/foundation/Bundle.h"
#include "platform/foundation/Log.h"
#include "platform/ui/AlertView.h"
#include "platform/ui/Label.h"
#include "platform/ui/TextMeasurer.h"

namespace pellam::person {

namespace {

const ui::Color kActionBlue = ui::Color::rgba8(0, 90, 200);
const ui::Color kLabelBlue = ui::Color::rgba8(40, 70, 130);

// Matches just these four ASCII characters, so no byte of a multi-byte UTF-8 character is ever cut
// off; a non-breaking space stays.
bool isSpace(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

}  // namespace

std::string text(std::string_view key) {
    return Bundle::main().localizedString(key);
}

// Narrows the view from both ends and copies once at the end: "  Ann Lee \n" gives "Ann Lee". Text
// of nothing but spaces gives an empty string, which valuesOf takes as a row left blank.
std::string trimmed(std::string_view value) {
    while (!value.empty() && isSpace(value.front())) value.remove_prefix(1);
    while (!value.empty() && isSpace(value.back())) value.remove_suffix(1);
    return std::string(value);
}

std::string displayLabel(const std::optional<std::string>& label, ZPPersonProperty property) {
    // An empty label counts as none here, for display only: valuesOf still hands back the label as
    // the card had it.
    if (label && !label->empty()) return *label;
    switch (property) {
        case ZPPersonProperty::EmailAddress:
            return text(kPersonEmailLabel);
        case ZPPersonProperty::PostalAddress:
            return text(kPersonAddressLabel);
        default:
            return text(kPersonPhoneLabel);
    }
}

ZPPersonFieldCell::ZPPersonFieldCell(const std::string& label, const std::string& value,
                                     const std::string& placeholder, ui::KeyboardType keyboard)
    : ui::TableViewCell(ui::TableViewCellStyle::Value2), textField_(std::make_shared<ui::TextField>()) {
    setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    textLabel().setText(label);
    textLabel().setTextColor(kLabelBlue);
    textField_->setText(value);
    textField_->setPlaceholder(placeholder);
    // A field made without a placeholder, such as a name field, is announced by its row label
    // instead.
    textField_->setAccessibilityLabel(placeholder.empty() ? label : placeholder);
    textField_->setKeyboardType(keyboard);
    textField_->setClearButtonMode(ui::TextFieldViewMode::WhileEditing);
    textField_->setFont(ui::Font::systemFontOfSize(15));
    // Capitalising or correcting a phone number or an e-mail address would change its meaning;
    // names start each word with a capital.
    if (keyboard != ui::KeyboardType::Default) {
        textField_->setAutocapitalizationType(ui::TextAutocapitalizationType::None);
        textField_->setAutocorrectionType(ui::TextAutocorrectionType::No);
    } else {
        textField_->setAutocapitalizationType(ui::TextAutocapitalizationType::Words);
    }
    contentView().addSubview(textField_);
}

void ZPPersonFieldCell::layoutSubviews() {
    // The base class has to run first: it places the detail label, whose frame the field then
    // takes over.
    ui::TableViewCell::layoutSubviews();
    if (auto* detail = detailTextLabel()) textField_->setFrame(detail->frame());
}

ui::TableViewCellPtr valueCell(const std::string& label, const std::string& value) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Value2);
    cell->textLabel().setText(label);
    cell->textLabel().setTextColor(kLabelBlue);
    if (auto* detail = cell->detailTextLabel()) {
        // As the fields edit it, so a long address fits the same way.
        detail->setFont(ui::Font::systemFontOfSize(15));
        detail->setText(value);
    }
    return cell;
}

namespace {

// Used both to measure a line and to draw it; a different font in either place would make rows too
// short or too tall for their text.
const ui::Font kAddressFont = ui::Font::systemFontOfSize(15);
// Above the first line and under the last, as a one-line row leaves.
constexpr double kAddressPadding = 11;

// Splits at each newline and keeps empty lines: "a\n\nb" gives "a", "" and "b", and a trailing
// newline adds an empty last line. Empty text gives one empty line, so the result always has at
// least one entry.
std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    for (std::size_t from = 0;;) {
        const auto nl = text.find('\n', from);
        lines.push_back(text.substr(from, nl == std::string::npos ? std::string::npos : nl - from));
        if (nl == std::string::npos) return lines;
        from = nl + 1;
    }
}

// Rounded up so that stacked lines advance by whole units. Layout and row height both call this,
// which keeps them in step.
double addressLineHeight() {
    return std::ceil(ui::TextMeasurer::current().metrics(kAddressFont).lineHeight);
}

// One label a line, where a value row shows its value: a line too long for
// the row ends in an ellipsis, the lines under it keep their places.
class AddressCell : public ui::TableViewCell {
  public:
    AddressCell(const std::string& label, const std::string& address)
        : ui::TableViewCell(ui::TableViewCellStyle::Value2) {
        setSelectionStyle(ui::TableViewCellSelectionStyle::None);
        textLabel().setText(label);
        textLabel().setTextColor(kLabelBlue);
        // The value the row stands for, as other rows hold theirs; the
        // lines below show it.
        if (auto* detail = detailTextLabel()) {
            detail->setText(address);
            // Hidden but still needed: layoutSubviews reads its frame to learn where the value
            // column starts and how wide it is.
            detail->setHidden(true);
        }
        for (const auto& line : linesOf(address)) {
            auto shown = std::make_shared<ui::Label>();
            shown->setFont(kAddressFont);
            shown->setText(line);
            shown->setLineBreakMode(ui::LineBreakMode::TruncatingTail);
            shown->setBackgroundColor(std::nullopt);
            contentView().addSubview(shown);
            lines_.push_back(std::move(shown));
        }
    }
    std::string className() const override { return "ZPPersonAddressCell"; }
    const std::vector<std::shared_ptr<ui::Label>>& lines() const { return lines_; }

    void layoutSubviews() override {
        ui::TableViewCell::layoutSubviews();
        const double lineHeight = addressLineHeight();
        // The label beside the first line, as beside a one-line value.
        ui::Rect title = textLabel().frame();
        // Only the vertical place and height change; the base layout's left edge and width stay.
        title.origin.y = kAddressPadding;
        title.size.height = lineHeight;
        textLabel().setFrame(title);
        const ui::Rect value = detailTextLabel() ? detailTextLabel()->frame() : ui::Rect{};
        // With a line height of 18, the lines start at 11, 29, 47 and so on.
        for (std::size_t i = 0; i < lines_.size(); ++i)
            lines_[i]->setFrame({value.minX(), kAddressPadding + static_cast<double>(i) * lineHeight,
                                 value.width(), lineHeight});
    }

  private:
    std::vector<std::shared_ptr<ui::Label>> lines_;
};

}  // namespace

ui::TableViewCellPtr addressCell(const std::string& label, const std::string& address) {
    return std::make_shared<AddressCell>(label, address);
}

// Has to follow the same padding and line steps as AddressCell's layout. With a line height of 18,
// three lines need 22 + 54 = 76; one line needs 40 and is raised to the minimum of 44.
double addressCellHeight(const std::string& address) {
    const double lines = static_cast<double>(linesOf(address).size());
    return std::max(44.0, std::ceil(2 * kAddressPadding + lines * addressLineHeight()));
}

ui::TableViewCellPtr titleCell(const std::string& title, bool bold) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->setSelectionStyle(ui::TableViewCellSelectionStyle::None);
    cell->textLabel().setText(title);
    cell->textLabel().setFont(bold ? ui::Font::boldSystemFontOfSize(18) : ui::Font::systemFontOfSize(15));
    return cell;
}

// Leaves the selection style at its default, unlike the title and field rows, because this row is
// meant to be tapped.
ui::TableViewCellPtr actionCell(const std::string& title) {
    auto cell = std::make_shared<ui::TableViewCell>(ui::TableViewCellStyle::Default);
    cell->textLabel().setText(title);
    cell->textLabel().setTextAlignment(ui::TextAlignment::Center);
    cell->textLabel().setTextColor(kActionBlue);
    cell->textLabel().setFont(ui::Font::boldSystemFontOfSize(15));
    return cell;
}

// Labels are matched by row position, not by position in the result, so a cleared row does not
// shift the labels after it. Rows "111", "" and "333" with the labels "home" and "work" give
// "home" 111 and "other" 333. Clearing a row is thus how a value is removed.
std::vector<device::AddressBookLabeledValue> valuesOf(const std::vector<ZPPersonFieldCellPtr>& cells,
                                                      const std::vector<std::optional<std::string>>& labels) {
    std::vector<device::AddressBookLabeledValue> values;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        std::string value = trimmed(cells[i]->textField().text());
        if (value.empty()) continue;
        // A value read from the card keeps its label, or its lack of one; a
        // row the screen added gets the platform's "other".
        std::optional<std::string> label =
            i < labels.size() ? labels[i] : std::optional<std::string>(device::kAddressBookOtherLabel);
        values.push_back({std::move(label), std::move(value)});
    }
    return values;
}

// Composite name, record ID and postal addresses are left out, so a comparison of two such results
// ignores them. The initialisers are positional and must follow the member order of the struct.
device::AddressBookPersonFields fieldsOf(const device::AddressBookPerson& person) {
    return {person.givenName, person.familyName, person.phoneNumbers, person.emailAddresses};
}

// Sets neither the record ID nor postal addresses; a caller that knows the ID assigns it
// afterwards.
device::AddressBookPerson personFromFields(const device::AddressBookPersonFields& fields, bool familyFirst) {
    device::AddressBookPerson person;
    person.givenName = fields.givenName;
    person.familyName = fields.familyName;
    person.compositeName = device::compositeNameOf(fields.givenName, fields.familyName, familyFirst);
    person.phoneNumbers = fields.phoneNumbers;
    person.emailAddresses = fields.emailAddresses;
    return person;
}

// A null book also runs `write` at once, so `write` has to cope with having no book. It may run
// before this function returns or much later, so whatever it captures must stay valid until then.
void whenAccessDecided(const std::shared_ptr<device::AddressBook>& book, std::function<void()> write) {
    if (!book || book->authorizationStatus() != device::AddressBookAuthorizationStatus::NotDetermined)
        return write();
    // The answer comes on another thread; the write belongs on the main one.
    book->requestAccess([write = std::move(write)](bool) { dispatch::Queue::main()->async(write); });
}

// The code is compared only together with the domain, since the same number in another domain
// would mean something else.
void showSaveFailedAlert(const Error& error) {
    // The error names the domain and code, never the card's text.
    LOG_WARN("A contact could not be saved: {} {}", error.domain, error.code);
    // A card that cannot be written so is not worth another try.
    const bool cannot =
        error.domain == device::kAddressBookErrorDomain &&
        (error.code == device::kAddressBookCardTooLarge || error.code == device::kAddressBookEditRefused ||
         error.code == device::kAddressBookFileTooLarge);
    // The empty delegate means that nothing is told when the alert is dismissed; it only informs.
    auto alert = std::make_shared<ui::AlertView>(
        text(kPersonSaveFailedTitle), text(cannot ? kPersonCannotBeChangedMessage : kPersonSaveFailedMessage),
        std::weak_ptr<ui::AlertViewDelegate>(), text("kOK"));
    alert->show();
}

void showChangedElsewhereAlert(const std::string& message) {
    // The message may name what the user typed: the log never does.
    LOG_INFO("A contact was not saved: its card was changed elsewhere meanwhile");
    auto alert = std::make_shared<ui::AlertView>(text(kPersonChangedElsewhereTitle), message,
                                                 std::weak_ptr<ui::AlertViewDelegate>(), text("kOK"));
    alert->show();
}

namespace {

// Names have fixed labels, while phone numbers and e-mail addresses go through displayLabel, so
// the alert names a value just as its row does.
std::string conflictLabel(const device::PersonEditConflict& conflict) {
    using Field = device::PersonEditConflict::Field;
    switch (conflict.field) {
        case Field::GivenName:
            return text(kPersonFirstName);
        case Field::FamilyName:
            return text(kPersonLastName);
        case Field::PhoneNumber:
            return displayLabel(conflict.label, ZPPersonProperty::PhoneNumber);
        default:
            return displayLabel(conflict.label, ZPPersonProperty::EmailAddress);
    }
}

}  // namespace

// Without conflicts only the general message is returned, with no heading over an empty list.
// Otherwise a blank line and the heading follow, then one line per conflict, such as "Last name:
// Lee".
std::string changesKeptMessage(const std::vector<device::PersonEditConflict>& conflicts) {
    std::string message = text(kPersonChangedElsewhereMessage);
    if (conflicts.empty()) return message;
    message += "\n\n" + text(kPersonChangedElsewhereConflicts);
    for (const auto& conflict : conflicts) message += "\n" + conflictLabel(conflict) + ": " + conflict.typed;
    return message;
}

}  // namespace pellam::person
