#include "platform/uiweb/PageScrollBoxes.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace pellam::uiweb {

namespace {

// In the app's world, where the page's scripts cannot see it nor speak for
// it. The page's own scroll bar is hidden: the view's scroll view scrolls
// the page (inside its item the page scrolls only to keep the band over
// what is on screen, which a bar would show). The bars of boxes inside the
// page stay, as a browser shows them.
//
// The boxes are looked for once the page has loaded, and again when its
// layout may have changed (a picture arrived, a size changed), at the next
// frame, a page with no script of its own having no timers; not while it
// loads, which a body of megabytes would wait for. A long page is walked a
// slice of time per frame, so the page never stalls on it. A box scrolled reports
// its new offset at its next frame.
constexpr const char* kScript = R"((function () {
    try {
        var hide = new CSSStyleSheet();
        hide.replaceSync(':root::-webkit-scrollbar { display: none !important; }');
        document.adoptedStyleSheets = document.adoptedStyleSheets.concat([hide]);
    } catch (e) {}
    var ids = new WeakMap(), byId = [], moves = [], found = [], reported = '', walking = null, at = 0;
    var looking = false, mark = String(Math.random()).slice(2) || '1';
    var sliceMs = 4, most = %MOST%;
    function send(text) {
        if (text === reported || !window.pellam) return;
        reported = text;
        window.pellam.postMessage('%NAME%', '{"document":"' + mark + '","boxes":' + text + '}');
    }
    // A box that starts at its right (right-to-left text, a vertical-rl
    // one, a reversed row) or its bottom (a reversed column) counts its
    // offset from 0 there down to minus its range; the view counts from
    // its left and top.
    function vertical(s) { return /^(vertical|sideways)/.test(s.writingMode); }
    function reversed(s, axis) { return /flex/.test(s.display) && s.flexDirection === axis + '-reverse'; }
    function fromRight(s) {
        var right = vertical(s) ? /-rl$/.test(s.writingMode) : s.direction === 'rtl';
        return reversed(s, vertical(s) ? 'column' : 'row') ? !right : right;
    }
    function fromBottom(s) {
        var bottom = vertical(s) && s.direction === 'rtl';
        return reversed(s, vertical(s) ? 'row' : 'column') ? !bottom : bottom;
    }
    function fromLeft(offset, range, atFarEnd) {
        return offset < 0 || atFarEnd && offset <= 0 ? offset + range : offset;
    }
    function entry(e) {
        var w = e.scrollWidth - e.clientWidth, h = e.scrollHeight - e.clientHeight;
        if (w < 1 && h < 1) return null;
        var s = getComputedStyle(e);
        var sideways = w >= 1 && /auto|scroll/.test(s.overflowX), down = h >= 1 && /auto|scroll/.test(s.overflowY);
        if (!sideways && !down) return null;
        var r = e.getBoundingClientRect();
        if (r.width <= 0 || r.height <= 0) return null;
        var id = ids.get(e);
        if (id === undefined) {
            id = byId.length;
            ids.set(e, id);
            byId.push(new WeakRef(e));
        }
        // An axis that does not scroll (overflow hidden) is at its start
        // for the view, whichever end the engine counts it from.
        return [id, r.left + scrollX, r.top + scrollY, r.width, r.height,
                sideways ? fromLeft(e.scrollLeft, w, fromRight(s)) : 0,
                down ? fromLeft(e.scrollTop, h, fromBottom(s)) : 0,
                sideways ? w : 0, down ? h : 0, moves[id] || 0];
    }
    function step() {
        looking = false;
        if (!walking) {
            if (!document.body) return;
            walking = document.body.getElementsByTagName('*');
            at = 0;
            found = [];
        }
        var until = performance.now() + sliceMs;
        while (at < walking.length && found.length < most) {
            var box = entry(walking[at++]);
            if (box) found.push(box);
            if ((at & 255) === 0 && performance.now() > until) {
                looking = true;
                requestAnimationFrame(step);
                return;
            }
        }
        walking = null;
        send(JSON.stringify(found));
    }
    function look() {
        walking = null;
        if (looking || document.readyState !== 'complete') return;
        looking = true;
        requestAnimationFrame(step);
    }
    // A box scrolled: its entry again, the others as they were.
    var moved = false;
    function report() {
        moved = false;
        if (walking) return;
        found = found.map(function (box) {
            var e = byId[box[0]].deref();
            return (e && e.isConnected && entry(e)) || box;
        });
        send(JSON.stringify(found));
    }
    document.addEventListener('scroll', function (event) {
        if (event.target === document || moved || !ids.has(event.target)) return;
        moved = true;
        requestAnimationFrame(report);
    }, true);
    document.addEventListener('DOMContentLoaded', function () {
        var resizes = new ResizeObserver(look);
        resizes.observe(document.documentElement);
        if (document.body) resizes.observe(document.body);
    });
    document.addEventListener('load', look, true);
    window.addEventListener('load', look);
    window.addEventListener('resize', look);
    Object.defineProperty(window, 'pellamScrollBox', {value: function (id, dx, dy) {
        var ref = byId[id], e = ref && ref.deref();
        if (!ref) return;
        moves[id] = (moves[id] || 0) + 1;
        if (e && e.isConnected) e.scrollBy({left: dx, top: dy, behavior: 'instant'});
        // Told even when the box did not move: the view waits for it.
        if (!moved) {
            moved = true;
            requestAnimationFrame(report);
        }
    }});
})())";

bool isNumber(const nlohmann::json& value) {
    return value.is_number() && std::isfinite(value.get<double>());
}

constexpr double kLargestExactCount = 9007199254740992.0;  // 2^53

bool withinRange(double offset, double maximum) {
    constexpr double kRounding = 1;
    return offset >= -kRounding && offset <= maximum + kRounding;
}

// A whole number, not below zero.
bool isCount(const nlohmann::json& value) {
    const double v = value.get<double>();
    return v >= 0 && std::floor(v) == v;
}

}  // namespace

const char* scrollBoxesScript() {
    static const std::string script = [] {
        std::string text = kScript;
        const auto put = [&text](const std::string& mark, const std::string& value) {
            text.replace(text.find(mark), mark.size(), value);
        };
        put("%MOST%", std::to_string(kMaximumScrollBoxes));
        put("%NAME%", kScrollBoxesMessage);
        return text;
    }();
    return script.c_str();
}

ScrollBoxReport parseScrollBoxes(const std::string& report) {
    ScrollBoxReport parsed;
    const auto json = nlohmann::json::parse(report, nullptr, false);
    if (!json.is_object() || !json.contains("document") || !json["document"].is_string() ||
        !json.contains("boxes") || !json["boxes"].is_array())
        return parsed;
    parsed.document = json["document"].get<std::string>();
    for (const auto& item : json["boxes"]) {
        if (parsed.boxes.size() == kMaximumScrollBoxes) break;
        if (!item.is_array() || item.size() != 10) continue;
        bool numbers = true;
        for (const auto& value : item) numbers = numbers && isNumber(value);
        if (!numbers || !isCount(item[0]) || item[0].get<double>() > 1e9 || !isCount(item[9])) continue;
        ScrollBoxReport::Entry entry;
        ui::PageScrollBox& box = entry.box;
        box.id = static_cast<int>(item[0].get<double>());
        box.frame = {{item[1].get<double>(), item[2].get<double>()},
                     {item[3].get<double>(), item[4].get<double>()}};
        box.offset = {item[5].get<double>(), item[6].get<double>()};
        box.maximum = {item[7].get<double>(), item[8].get<double>()};
        if (box.frame.size.width <= 0 || box.frame.size.height <= 0 || box.maximum.x < 0 || box.maximum.y < 0)
            continue;
        // Its far edges are numbers too, and it is scrolled within its
        // range (give or take a rounding): the view counts on both.
        if (!std::isfinite(box.frame.origin.x + box.frame.size.width) ||
            !std::isfinite(box.frame.origin.y + box.frame.size.height) ||
            !withinRange(box.offset.x, box.maximum.x) || !withinRange(box.offset.y, box.maximum.y))
            continue;
        box.offset = {std::clamp(box.offset.x, 0.0, box.maximum.x),
                      std::clamp(box.offset.y, 0.0, box.maximum.y)};
        // A count a double still holds exactly converts to one.
        if (item[9].get<double>() > kLargestExactCount) continue;
        entry.moves = static_cast<std::uint64_t>(item[9].get<double>());
        // One box an id: the view finds a box by it.
        if (std::any_of(parsed.boxes.begin(), parsed.boxes.end(),
                        [&](const ScrollBoxReport::Entry& e) { return e.box.id == box.id; }))
            continue;
        parsed.boxes.push_back(entry);
    }
    return parsed;
}

std::string ScrollBoxMoves::moveScript(int id, ui::Point delta) {
    ++asked_[id];
    return "window.pellamScrollBox && window.pellamScrollBox(" + std::to_string(id) + ", " +
           ui::WebView::scriptNumber(delta.x) + ", " + ui::WebView::scriptNumber(delta.y) + ")";
}

std::vector<ui::PageScrollBox> ScrollBoxMoves::boxesOf(const std::string& report,
                                                       const std::vector<ui::PageScrollBox>& counted) {
    const ScrollBoxReport parsed = parseScrollBoxes(report);
    // Another document numbers its boxes afresh, and has made no move yet.
    if (parsed.document != document_) {
        document_ = parsed.document;
        asked_.clear();
    }
    std::vector<ui::PageScrollBox> boxes;
    for (const auto& entry : parsed.boxes) {
        ui::PageScrollBox box = entry.box;
        const auto asked = asked_.find(box.id);
        if (asked != asked_.end() && entry.moves < asked->second) {
            const auto was = std::find_if(counted.begin(), counted.end(),
                                          [&](const ui::PageScrollBox& b) { return b.id == box.id; });
            if (was != counted.end()) box.offset = was->offset;
        }
        boxes.push_back(box);
    }
    return boxes;
}

}  // namespace pellam::uiweb
