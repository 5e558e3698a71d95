// The message list's rows bound to stored messages: the read mark, fonts,
// colours and texts a message's state gives its row, where the clip goes,
// checking against selection, and the search row's folder line. Text is
// measured with the fixed fake here (every character half its point size);
// MessageListCellFontTests measures with the face we ship.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "Common/ZPTimestampFormatter.h"
#include "MessageList/ZPMessageListSearchResultCell.h"
#include "MessageListCellTestSupport.h"

namespace pellam::test {
namespace {

// The row as built on a 320 pt phone row.
constexpr double kCheckbox = 40;
// Left edge of the received time, which closes the sender's column: 232 - 40 = 192 points without
// a clip, 180 with one.
constexpr double kTimeX = 232;
// Also the width the sender's column gives up while the clip shows.
constexpr double kClipWidth = 12;
// The subject ends where the star begins, so its width is kStarX less its own left edge.
constexpr double kStarX = 294;
constexpr double kMarkWidth = 14;

using MessageListCellTest = MessageRowTest;

// Unread beats replied and replied beats forwarded, so a message with several states still shows a
// single mark. The mark takes room from the subject only while it is visible.
TEST_F(MessageListCellTest, TheMarkIsUnreadThenRepliedThenForwardedAndTheSubjectStartsAfterIt) {
    struct Case {
        const char* what;
        bool read, replied, forwarded;
        const char* image;
        const char* highlighted;
    };
    // The two rows with both flags set are the ones that settle the precedence: the same replied
    // and forwarded message shows the unread mark before it is read and the replied mark
    // afterwards.
    const Case cases[] = {
        {"unread", false, false, false, "icn-unread", "icn-unread-highlighted"},
        {"unread, replied and forwarded", false, true, true, "icn-unread", "icn-unread-highlighted"},
        {"read, replied and forwarded", true, true, true, "icn-replied", "icn-replied-highlighted"},
        {"read and replied", true, true, false, "icn-replied", "icn-replied-highlighted"},
        {"read and forwarded", true, false, true, "icn-forward", "icn-forward-highlighted"},
        {"read, neither", true, false, false, "", ""},
    };
    // One row through every case: a reused row must not keep a mark.
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageSpec spec;
        spec.read = c.read;
        spec.replied = c.replied;
        spec.forwarded = c.forwarded;
        cell.bindMessage(message(spec), false, nullptr);
        // Both ends are checked: first the image the cell picks for the message, then the image
        // that actually reached the button for each control state. A right choice that was never
        // put on the button would fail only the second pair.
        EXPECT_EQ(imageName(cell.imageForUnreadButton()), c.image);
        EXPECT_EQ(imageName(cell.highlightedImageForUnreadButton()), c.highlighted);
        EXPECT_EQ(imageName(cell.unreadButton().imageForState(ui::ControlStateNormal)), c.image);
        EXPECT_EQ(imageName(cell.unreadButton().imageForState(ui::ControlStateHighlighted)), c.highlighted);
        const bool marked = *c.image != '\0';
        EXPECT_EQ(cell.unreadButton().isHidden(), !marked);
        // With a mark the subject starts at 40 + 14 = 54 and is 294 - 54 = 240 wide; without one
        // it starts at 40 and is 254 wide. The right edge stays at the star in both cases.
        const double x = kCheckbox + (marked ? kMarkWidth : 0);
        EXPECT_EQ(cell.subject().frame().origin.x, x);
        EXPECT_EQ(cell.subject().frame().size.width, kStarX - x);
    }
}

// The same message object is bound again and again while its read flag changes, so each bind has
// to work out fonts and background from the present state and not keep what an earlier bind set.
TEST_F(MessageListCellTest, FontsAndBackgroundFollowTheReadStateAcrossARebind) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    auto m = message({});
    cell.bindMessage(m, false, nullptr);
    EXPECT_EQ(cell.sender().font(), (ui::Font{"HelveticaNeue-Bold", 17}));
    EXPECT_EQ(cell.subject().font(), (ui::Font{"HelveticaNeue-Bold", 13}));
    EXPECT_EQ(cell.subject().textColor(), ui::Color::rgba8(17, 17, 17));
    // An assertion that stops the test, because the next line dereferences the view.
    ASSERT_NE(cell.backgroundView(), nullptr);
    EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::white());

    // Read elsewhere (the message screen), then the list draws the row again.
    m->setIsRead(true);
    // The row is checked only after this second bind; the test makes no claim about a row changing
    // by itself when the message does.
    cell.bindMessage(m, false, nullptr);
    EXPECT_EQ(cell.sender().font(), (ui::Font{"Helvetica Neue", 17}));
    EXPECT_EQ(cell.subject().font(), (ui::Font{"Helvetica Neue", 13}));
    EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::rgba8(247, 245, 250));

    // Checked wins over read and unread alike.
    for (bool read : {true, false}) {
        m->setIsRead(read);
        // The second argument is the checked state. Both read values must give the same
        // background, which shows that the checked colour replaces the read and unread ones and
        // does not mix with them.
        cell.bindMessage(m, true, nullptr);
        EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::rgba8(238, 230, 252)) << read;
    }
}

// Blank covers a subject that was never stored as well as one made only of spaces or tabs. As soon
// as there is other text the subject is shown exactly as stored, leading spaces included, so the
// blank test must not trim what it displays.
TEST_F(MessageListCellTest, OnlyABlankSubjectShowsTheNoSubjectText) {
    struct Case {
        std::optional<std::string> stored;
        std::string shown;
    };
    const Case cases[] = {
        {std::nullopt, "(No Subject)"},   {"", "(No Subject)"},
        {"    ", "(No Subject)"},         {" \t \t", "(No Subject)"},
        {"   Re: plans", "   Re: plans"}, {"Plans", "Plans"},
    };
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("<none>"));
        MessageSpec spec;
        spec.subject = c.stored;
        cell.bindMessage(message(spec), false, nullptr);
        EXPECT_EQ(cell.subject().text(), c.shown);
    }
}

// Received and sent messages go through one row in turn, so the second bind must also clear the
// snippet and star that the first one showed.
TEST_F(MessageListCellTest, ShowsWhoTheMessageIsFromOrToItsSnippetTimeAndStar) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    MessageSpec received;
    received.flagged = true;
    cell.bindMessage(message(received), false, nullptr);
    EXPECT_EQ(cell.sender().text(), "Ann Lee");
    EXPECT_EQ(cell.snippet().text(), "Shall we meet at noon?");
    // The expected text comes from the formatter itself, not from a literal, so the test does not
    // depend on how or in which zone the time is written out. The argument has to be the received
    // time that the bound message carries.
    const auto time = ZPTimestampFormatter().formatTimestampToStringWithTimeReceived(1773414000.0);
    ASSERT_TRUE(time.has_value());
    // Without this check, a formatter and a label that were both blank would agree and pass.
    EXPECT_FALSE(time->empty());
    EXPECT_EQ(cell.received().text(), *time);
    EXPECT_FALSE(cell.flaggedButton().isHidden());

    // A sent message names whom it went to; no star without the flag.
    MessageSpec sent;
    sent.folder = kSentFolderID;
    sent.to = {"bo@example.com", "cy@example.com"};
    sent.snippet = std::nullopt;
    cell.bindMessage(message(sent), false, nullptr);
    // Two recipients: the first is named and the remaining 2 - 1 = 1 is counted.
    EXPECT_EQ(cell.sender().text(), "bo@example.com and 1 more");
    EXPECT_EQ(cell.snippet().text(), "");
    EXPECT_TRUE(cell.flaggedButton().isHidden());
}

// The clip sits 2 points after the sender's text until its 12 points would cross into the time;
// from there on it stays pinned at 232 - 12 = 220. For 20 characters the text is 170 wide, the
// clip starts at 212 and ends at 224, which fits. For 21 it is 178.5, rounded to 179, so the clip
// would start at 221 and end at 233, one point too far, and is held at 220.
TEST_F(MessageListCellTest, TheClipFollowsTheSenderTextButNeverRunsIntoTheTime) {
    struct Case {
        const char* what;
        std::string sender;
        int attachments;
        // Where the clip goes; nothing when it is hidden.
        std::optional<double> clipX;
    };
    // 17 pt: every character is 8.5 pt wide, rounded up to whole points.
    const Case cases[] = {
        {"short", "Ann", 1, kCheckbox + 26 + 2},
        {"just fits before the time", std::string(20, 'x'), 2, kCheckbox + 170 + 2},
        {"one character too long", std::string(21, 'x'), 1, kTimeX - kClipWidth},
        {"far too long", std::string(60, 'x'), 1, kTimeX - kClipWidth},
        {"no attachment", std::string(60, 'x'), 0, std::nullopt},
    };
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageSpec spec;
        spec.senderName = c.sender;
        spec.attachments = c.attachments;
        cell.bindMessage(message(spec), false, nullptr);
        EXPECT_EQ(cell.attachmentImageView().isHidden(), !c.clipX.has_value());
        // The sender's label always fills its column, however short the name: 180 points with a
        // clip and 192 without. Only the clip's position depends on the measured text.
        const double senderWidth = kTimeX - kCheckbox - (c.clipX ? kClipWidth : 0);
        EXPECT_EQ(cell.sender().frame(), (ui::Rect{kCheckbox, 4, senderWidth, 22}));
        if (c.clipX) {
            EXPECT_EQ(cell.attachmentImageView().frame(), (ui::Rect{*c.clipX, 8, kClipWidth, 14}));
        }
    }
}

// The time and the star keep their distance from the right edge, so both move by 768 - 320 = 448
// points. The time lands at 680, the clip at 668 and the star at 742, and the sender's column
// grows to 628.
TEST_F(MessageListCellTest, AWiderRowMovesTheTimeAndTheLayoutPassFollowsIt) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    MessageSpec spec;
    // Wider than the wider row's sender column.
    spec.senderName = std::string(100, 'x');
    // The 100 characters measure 850 points, more than the 628 available, so the clip must be
    // pinned against the moved time. A clip still placed from the old width would show up here.
    spec.attachments = 1;
    cell.bindMessage(message(spec), false, nullptr);
    // A tablet's full width.
    cell.setFrame({0, 0, 768, 68});
    // No layout is requested by hand: the change of frame alone has to make this pass do its work.
    cell.layoutIfNeeded();
    const double timeX = kTimeX + 768 - 320;
    EXPECT_EQ(cell.received().frame().origin.x, timeX);
    EXPECT_EQ(cell.attachmentImageView().frame().origin.x, timeX - kClipWidth);
    EXPECT_EQ(cell.sender().frame().size.width, timeX - kCheckbox - kClipWidth);
    EXPECT_EQ(cell.flaggedButton().frame().origin.x, kStarX + 768 - 320);
}

// Checked and selected exclude each other, and checked has priority whichever comes first. The
// test tries both orders, then unchecks the row to see that it can be selected again.
TEST_F(MessageListCellTest, CheckingWinsOverSelection) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    cell.bindMessage(message({}), false, nullptr);
    cell.setSelected(true, false);
    EXPECT_TRUE(cell.isSelected());
    ASSERT_NE(cell.selectedBackgroundView(), nullptr);
    EXPECT_EQ(cell.selectedBackgroundView()->backgroundColor(), ui::Color::rgba8(110, 50, 157));

    // Checking a selected row unselects it and paints it checked.
    cell.setCheckedState(true);
    EXPECT_FALSE(cell.isSelected());
    EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::rgba8(238, 230, 252));
    EXPECT_EQ(imageName(cell.selectButton().imageForState(ui::ControlStateNormal)), "icn-checkbox-checked");

    // Selecting a checked row changes nothing, not even the selected look.
    const ui::ViewPtr look = cell.selectedBackgroundView();
    // The view pointer is compared as well as the flag, so a refused selection that still swapped
    // in a new selected background would be caught.
    cell.setSelected(true, false);
    EXPECT_FALSE(cell.isSelected());
    EXPECT_EQ(cell.selectedBackgroundView(), look);
    EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::rgba8(238, 230, 252));

    // The message is unread, so the background returns to white and not to the read tint.
    cell.setCheckedState(false);
    EXPECT_EQ(imageName(cell.selectButton().imageForState(ui::ControlStateNormal)), "icn-checkbox");
    EXPECT_EQ(cell.backgroundView()->backgroundColor(), ui::Color::white());
    cell.setSelected(true, false);
    EXPECT_TRUE(cell.isSelected());
}

// The marks are buttons, which a row's selection leaves alone: on the
// selected row's purple they must take their white look with the texts.
TEST_F(MessageListCellTest, TheMarksTurnWhiteWithTheSelectedOrTouchedRow) {
    // The search row is used because it has all three images, the folder's included. The message
    // is read and replied and has an attachment, so the mark and the clip are really on show.
    auto cellPtr = std::make_shared<ZPMessageListSearchResultCell>();
    ZPMessageListSearchResultCell& cell = *cellPtr;
    MessageSpec spec;
    spec.read = true;
    spec.replied = true;
    spec.attachments = 1;
    spec.folder = kSearchFolderID;
    spec.srcFid = kTrashFolderID;
    cell.bindMessage(message(spec), false, nullptr);
    // Names the images that are lit, so one comparison covers all three and a failure tells which
    // one is out of step.
    auto lit = [&] {
        // The std::string is needed for the joining: two plain literals cannot be added with +.
        return std::string(cell.unreadButton().isHighlighted() ? "mark " : "") +
               (cell.attachmentImageView().isHighlighted() ? "clip " : "") +
               (cell.folderImageView().isHighlighted() ? "folder" : "");
    };
    EXPECT_EQ(imageName(cell.attachmentImageView().highlightedImage()), "icn-list-attachment-highlighted");
    EXPECT_EQ(imageName(cell.folderImageView().highlightedImage()), "icn-search-list-trash-highlighted");
    EXPECT_EQ(lit(), "");
    cell.setSelected(true, false);
    EXPECT_EQ(lit(), "mark clip folder");
    cell.setSelected(false, false);
    EXPECT_EQ(lit(), "");
    // Touching is tested apart from selecting, since a row can be highlighted without being
    // selected. Each is also taken back, to show that the images do not stay white.
    cell.setHighlighted(true, false);
    EXPECT_EQ(lit(), "mark clip folder");
    cell.setHighlighted(false, false);
    EXPECT_EQ(lit(), "");
}

// A one-line snippet sits right under the subject; a long one takes the two
// lines the search row gives it.
TEST_F(MessageListCellTest, ASearchHitsSnippetStartsUnderTheSubject) {
    auto cellPtr = std::make_shared<ZPMessageListSearchResultCell>();
    ZPMessageListSearchResultCell& cell = *cellPtr;
    MessageSpec spec;
    spec.folder = kSearchFolderID;
    spec.snippet = std::string("Short.");
    cell.bindMessage(message(spec), false, nullptr);
    // The subject's bottom edge, taken from its frame so that the test holds if the lines above
    // move.
    const double top = cell.subject().frame().origin.y + cell.subject().frame().size.height;
    const ui::Rect oneLine = cell.snippet().frame();
    EXPECT_EQ(oneLine.origin.y, top);
    EXPECT_LT(oneLine.size.height, 20);
    std::string lengthy;
    // Five characters forty times over makes 200, with spaces at which the text can wrap.
    for (int i = 0; i < 40; ++i) lengthy += "word ";
    spec.snippet = lengthy;
    cell.bindMessage(message(spec), false, nullptr);
    // The pass is forced so that the frame read below belongs to the new text, whether or not
    // binding asked for a layout.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_EQ(cell.snippet().frame().origin.y, top);
    // The height stops at two lines, however much text is left.
    EXPECT_EQ(cell.snippet().frame().size.height, 30);
}

TEST_F(MessageListCellTest, WhileTheListEditsRowsAreNeverSelectedNorHighlighted) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    cell.bindMessage(message({}), false, nullptr);
    bool editing = true;
    // The query is static and so shared by all rows, and this one holds a reference to a local
    // variable. It must be cleared before the test ends, or a later row would read a variable that
    // is gone; for that reason nothing in between may return early.
    ZPMessageListCell::setListEditingQuery([&] { return editing; });
    cell.setSelected(true, false);
    EXPECT_FALSE(cell.isSelected());
    cell.setHighlighted(true, false);
    // The highlight is read after a layout pass, so the pass must not bring back a highlight that
    // was refused, nor below drop one that was allowed.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_FALSE(cell.isHighlighted());

    // Changing the variable is enough: the row asks the query anew at each attempt and is not
    // bound again.
    editing = false;
    cell.setSelected(true, false);
    EXPECT_TRUE(cell.isSelected());
    cell.setHighlighted(true, false);
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_TRUE(cell.isHighlighted());

    // With no list to ask, the list is not editing.
    ZPMessageListCell::setListEditingQuery(nullptr);
    EXPECT_FALSE(ZPMessageListCell::isListCurrentlyEditing());
}

// A tap toggles the checked state and reports it, while a bind sets the same state silently. The
// recorder writes + for a check and - for an uncheck, followed by the message's id.
TEST_F(MessageListCellTest, TheCheckboxChecksAndUnchecksAndTellsTheDelegate) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    RecordingEditDelegate delegate;
    auto m = message({});
    cell.bindMessage(m, false, &delegate);
    cell.selectButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_TRUE(cell.checkedState());
    EXPECT_EQ(imageName(cell.selectButton().imageForState(ui::ControlStateNormal)), "icn-checkbox-checked");
    cell.selectButton().sendActionsForControlEvents(ui::ControlEventTouchUpInside);
    EXPECT_FALSE(cell.checkedState());
    EXPECT_EQ(delegate.calls, (std::vector<std::string>{"+" + *m->mid(), "-" + *m->mid()}));

    // Unchecking in place after a triage is a binding, not the user's
    // uncheck: the list is not told.
    cell.bindMessage(m, true, &delegate);
    // Goes from checked to unchecked, the same change as the second tap, yet the count stays at
    // the two calls the taps made.
    cell.bindMessage(m, false, &delegate);
    EXPECT_FALSE(cell.checkedState());
    EXPECT_EQ(delegate.calls.size(), 2u);
}

TEST_F(MessageListCellTest, AReusedRowForgetsItsMessageDelegateAndClip) {
    auto cellPtr = std::make_shared<ZPMessageListCell>();
    ZPMessageListCell& cell = *cellPtr;
    RecordingEditDelegate delegate;
    MessageSpec spec;
    spec.attachments = 1;
    cell.bindMessage(message(spec), false, &delegate);
    // The clip has to be showing first, otherwise finding it hidden after the reuse would prove
    // nothing.
    ASSERT_FALSE(cell.attachmentImageView().isHidden());
    cell.prepareForReuse();
    EXPECT_EQ(cell.message(), nullptr);
    EXPECT_EQ(cell.editSelectionDelegate(), nullptr);
    EXPECT_TRUE(cell.attachmentImageView().isHidden());
    // A layout pass before the next binding keeps the clip hidden.
    cell.setNeedsLayout();
    cell.layoutIfNeeded();
    EXPECT_TRUE(cell.attachmentImageView().isHidden());
    // With neither message nor delegate left, this must do nothing: it may not fail, and the
    // former delegate must not hear of it.
    cell.selectForEdit();
    EXPECT_TRUE(delegate.calls.empty());
}

// A row lying in the search folder is named after the folder its hit came from; any other row is
// named after the folder it lies in. A source that is absent or no longer stored falls back to the
// icon of a user folder.
TEST_F(MessageListCellTest, ASearchHitNamesTheFolderItCameFrom) {
    struct Case {
        const char* what;
        std::string folder;
        // Absent in the Sent case, where the message's own folder decides.
        std::optional<std::string> srcFid;
        const char* label;
        const char* icon;
    };
    const Case cases[] = {
        {"hit from Trash", kSearchFolderID, kTrashFolderID, "Trash", "icn-search-list-trash"},
        {"hit from Inbox", kSearchFolderID, kInboxFolderID, "Inbox", "icn-search-list-inbox"},
        {"hit from Spam", kSearchFolderID, kSpamFolderID, "Spam", "icn-search-list-spam"},
        {"hit from a user folder", kSearchFolderID, "12", "Receipts", "icn-search-list-folder"},
        // The source folder went away since the search.
        {"hit from a folder that is gone", kSearchFolderID, "99", "", "icn-search-list-folder"},
        {"hit without a source", kSearchFolderID, std::nullopt, "", "icn-search-list-folder"},
        // A Starred row lies in its own folder.
        {"row of a sent message", kSentFolderID, std::nullopt, "Sent", "icn-search-list-sent"},
    };
    // One row through all: a reused row must not keep the last folder.
    auto cellPtr = std::make_shared<ZPMessageListSearchResultCell>();
    ZPMessageListSearchResultCell& cell = *cellPtr;
    EXPECT_EQ(*cell.reuseIdentifier(), "ZPMessageListSearchResultCell");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MessageSpec spec;
        spec.folder = c.folder;
        spec.srcFid = c.srcFid;
        cell.bindMessage(message(spec), false, nullptr);
        EXPECT_EQ(cell.folderLabel().text(), c.label);
        EXPECT_EQ(imageName(cell.folderImageView().image()), c.icon);
        // Bound as a list row too.
        if (c.folder == kSearchFolderID) {
            // Checked for the search folder's rows only, because a sent message names its
            // recipients here and not its sender.
            EXPECT_EQ(cell.sender().text(), "Ann Lee");
        }
    }
}

// No message is bound, so these are the frames the rows are built with. A new subview, or a change
// to a line's height, has to keep within them for both kinds of row.
TEST_F(MessageListCellTest, EachRowKeepsItsLinesInsideItsHeight) {
    auto rowPtr = std::make_shared<ZPMessageListCell>();
    auto searchRowPtr = std::make_shared<ZPMessageListSearchResultCell>();
    ZPMessageListCell& row = *rowPtr;
    ZPMessageListSearchResultCell& searchRow = *searchRowPtr;
    EXPECT_EQ(*row.reuseIdentifier(), "MessageListCell");
    EXPECT_EQ(row.frame().size.height, 68);
    EXPECT_EQ(searchRow.frame().size.height, 90);
    EXPECT_EQ(row.snippet().numberOfLines(), 1);
    EXPECT_EQ(searchRow.snippet().numberOfLines(), 2);

    // The cast gives both entries one pointer type, without which the braced list could not be
    // deduced.
    for (ZPMessageListCell* cell : {&row, static_cast<ZPMessageListCell*>(&searchRow)}) {
        SCOPED_TRACE(cell->className());
        // The subviews' frames are in the content view's own coordinates, so its bounds are the
        // right thing to compare with.
        const ui::Rect bounds = cell->contentView().bounds();
        // Covers every direct subview, hidden ones included, since they need their place once they
        // show.
        for (const ui::ViewPtr& view : cell->contentView().subviews()) {
            const ui::Rect f = view->frame();
            EXPECT_GE(f.origin.x, 0);
            EXPECT_GE(f.origin.y, 0);
            EXPECT_LE(f.origin.x + f.size.width, bounds.size.width);
            EXPECT_LE(f.origin.y + f.size.height, bounds.size.height);
        }
        // The text lines follow one another without overlapping.
        const ui::Rect sender = cell->sender().frame();
        const ui::Rect subject = cell->subject().frame();
        const ui::Rect snippet = cell->snippet().frame();
        // Lines may touch but not overlap, hence less than or equal.
        EXPECT_LE(sender.origin.y + sender.size.height, subject.origin.y);
        EXPECT_LE(subject.origin.y + subject.size.height, snippet.origin.y);
    }
    const ui::Rect snippet = searchRow.snippet().frame();
    // Only the search row has this fourth line, and its two-line snippet must end before it.
    EXPECT_LE(snippet.origin.y + snippet.size.height, searchRow.folderLabel().frame().origin.y);
}

}  // namespace
}  // namespace pellam::test
