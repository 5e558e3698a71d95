// Mail bodies written on the patterns that most newsletters, receipts and
// notices are built on, for tests of how a body is laid out and measured.
// Each marks the end of its content with an element of id "end": nothing
// of the mail lies below it but `trailing` CSS pixels of its wrappers'
// padding. They ask nothing of the network that a test would wait for (a
// remote picture is refused, its box sized by its attributes).
#pragma once

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace pellam::test {

struct MailTemplate {
    const char* name;
    std::string html;
    // CSS pixels of the mail below the bottom of its "end" element.
    double trailing;
};

// The newsletter's frame: a wrapper table as tall as the window
// ("html, body, #bodyTable { height:100% }", with !important, as many
// templates have it), a 600 px container centred in it, a doctype that the
// message's own page drops.
inline std::string wrapperTableNewsletter() {
    return R"(<!DOCTYPE html PUBLIC "-//W3C//DTD XHTML 1.0 Transitional//EN" "http://www.w3.org/TR/xhtml1/DTD/xhtml1-transitional.dtd">
<html xmlns="http://www.w3.org/1999/xhtml"><head>
<meta http-equiv="Content-Type" content="text/html; charset=UTF-8">
<title>The week at the garden</title>
<style type="text/css">
html, body, #bodyTable, #bodyCell { height:100% !important; margin:0; padding:0; width:100% !important; }
body { background-color:#eeeae4; }
table { border-collapse:collapse; }
#bodyCell { padding:20px; }
#templateContainer { width:600px; background-color:#ffffff; border:1px solid #d8d4cc; }
.headerContent { padding:24px; font:bold 28px Georgia, serif; color:#2f4f2f; }
.bodyContent { padding:0 24px 24px 24px; font:16px/1.5 Helvetica, Arial, sans-serif; color:#333333; }
.button { display:inline-block; padding:12px 20px; background-color:#2f7d32; color:#ffffff; text-decoration:none; }
.footerContent { padding:16px 24px; font:12px/1.4 Helvetica, Arial, sans-serif; color:#777777; }
</style></head>
<body leftmargin="0" marginwidth="0" topmargin="0" marginheight="0" offset="0">
<center>
<table align="center" border="0" cellpadding="0" cellspacing="0" height="100%" width="100%" id="bodyTable"><tr>
<td align="center" valign="top" id="bodyCell">
<table border="0" cellpadding="0" cellspacing="0" id="templateContainer">
<tr><td class="headerContent">The week at the garden</td></tr>
<tr><td><img src="https://news.example.test/banner.jpg" width="600" height="180" alt="" style="display:block"></td></tr>
<tr><td class="bodyContent">
<p>The tomatoes came early this year, and the first of the beans are in. Volunteers meet on Saturday at nine by the shed; bring gloves and a bottle of water.</p>
<p>The compost workshop moves to the library's back room because of the rain forecast. Seats are limited to twenty.</p>
<p><a class="button" href="https://news.example.test/signup">Sign up for Saturday</a></p>
</td></tr>
<tr><td class="footerContent">You receive this because you joined the garden's list. <a href="https://news.example.test/unsubscribe">Unsubscribe</a>.</td></tr>
</table>
<div id="end"></div>
</td></tr></table>
</center>
</body></html>)";
}

// A responsive template: two columns in a 600 px container that stack and
// fill the screen below 620 px (media queries), the whole in a wrapper
// table of the window's height.
inline std::string responsiveNewsletter() {
    return R"(<!DOCTYPE html>
<html><head>
<meta name="viewport" content="width=device-width, initial-scale=1.0">
<style>
html, body { height:100%; margin:0 !important; padding:0 !important; }
body { background:#f2f4f8; font-family:Arial, sans-serif; }
.wrapper { width:100%; height:100%; background:#f2f4f8; }
.container { width:600px; margin:0 auto; background:#ffffff; }
.column { width:300px; vertical-align:top; padding:16px; box-sizing:border-box; }
.column p { font-size:15px; line-height:22px; color:#333; margin:0 0 12px 0; }
.hero { padding:24px; font-size:26px; font-weight:bold; color:#1a3e72; }
@media only screen and (max-width:620px) {
  .container { width:100% !important; }
  .column { display:block !important; width:100% !important; }
  .hero { font-size:22px !important; }
}
</style></head>
<body>
<table class="wrapper" role="presentation" cellpadding="0" cellspacing="0" border="0"><tr><td align="center" valign="top">
<table class="container" role="presentation" cellpadding="0" cellspacing="0" border="0">
<tr><td colspan="2" class="hero">Your spring timetable</td></tr>
<tr>
<td class="column"><p>Trains on the coast line run every twenty minutes from the fourth of April. The first leaves at six, the last at midnight.</p><p>Weekend engineering works close the tunnel on two Sundays in May.</p></td>
<td class="column"><p>Season tickets bought before the end of March keep this year's price. Students travel at half fare with a valid card.</p><p>Questions? Answer this mail and the desk writes back within a day.</p></td>
</tr>
</table>
<div id="end"></div>
</td></tr></table>
</body></html>)";
}

// A receipt whose body is the window's height, its page a block of the
// same height with the receipt in it.
inline std::string fullHeightReceipt() {
    return R"(<html><head><style>
html { height:100%; }
.page { height:100%; background:#fafafa; padding:0 12px; }
.receipt { width:100%; border-collapse:collapse; font:14px/20px 'Courier New', monospace; }
.receipt td { padding:4px 0; border-bottom:1px dotted #bbb; }
.total td { font-weight:bold; border-bottom:none; }
</style></head>
<body style="height:100%; margin:0">
<div class="page">
<h2 style="margin:0; padding:16px 0">Corner Hardware, receipt 20417</h2>
<table class="receipt">
<tr><td>Wood screws, 4 x 40, box of 200</td><td align="right">7.90</td></tr>
<tr><td>Wall plugs, 6 mm, 50</td><td align="right">3.20</td></tr>
<tr><td>Cordless drill battery</td><td align="right">39.00</td></tr>
<tr class="total"><td>Total, card ending 4411</td><td align="right">50.10</td></tr>
</table>
<p style="margin:12px 0 0 0; font:12px Arial, sans-serif; color:#666">Returns within 30 days with this receipt.</p>
<div id="end"></div>
</div>
</body></html>)";
}

// A shipping notice whose wrapper is at least the window's height, in the
// window's own units (as many receipts and notices have it), around ten
// short lines: the mail ends where its text does, not a window below.
inline std::string viewportHeightNotice() {
    return R"(<!DOCTYPE html>
<html><head><style>
body { margin:0; background:#f4f1ea; }
.shell { min-height:100vh; display:flex; flex-direction:column; font:14px/20px Arial, sans-serif; color:#333; }
.band { height:calc(10vh + 12px); min-height:30px; background:#203040; }
.notice { padding:12px 16px; }
</style></head>
<body>
<div class="shell">
<div class="band"></div>
<div class="notice" style="min-height:40vh">
<h3 style="margin:0 0 8px 0">Your parcel is on its way</h3>
<p style="margin:0">Order 58213, two items, leaves the depot today.</p>
<p style="margin:0">It reaches you on Thursday between nine and one.</p>
<p style="margin:0">Nobody home? The driver leaves a card with a number to call.</p>
<div id="end"></div>
</div>
</div>
</body></html>)";
}

// A plain HTML mail, as a person writes one: paragraphs and nothing else.
inline std::string plainHtmlMail() {
    return "<div>Hi Sam,</div><div><br></div><div>The minutes of Thursday are attached. Two points are left "
           "for next time: the budget for the autumn fair and who keeps the keys over the summer.</div>"
           "<div><br></div><div>See you then,</div><div>Robin</div><div id=\"end\"></div>";
}

inline std::vector<MailTemplate> mailTemplates() {
    return {
        {"WrapperTableNewsletter", wrapperTableNewsletter(), 20},
        {"ResponsiveNewsletter", responsiveNewsletter(), 0},
        {"FullHeightReceipt", fullHeightReceipt(), 0},
        {"ViewportHeightNotice", viewportHeightNotice(), 12},
        {"PlainHtmlMail", plainHtmlMail(), 0},
    };
}

// Run in a shown template's page (the app's world): where its "end"
// element ends, from the top of the document, where the content before it
// ends on the right, from the page's left edge, how much of the window an
// engine scroll bar takes, and the width the page is laid out at, in CSS
// pixels.
inline constexpr const char* kTemplateLayoutScript =
    "(function () { var e = document.getElementById('end'), s = document.scrollingElement;"
    "  if (!e || !s) return '';"
    "  var top = document.documentElement.getBoundingClientRect();"
    "  var content = e.previousElementSibling || e.parentElement;"
    "  return [e.getBoundingClientRect().bottom - top.top, content.getBoundingClientRect().right - top.left,"
    "          innerWidth - s.clientWidth, innerWidth].join(' '); })()";

// What is wrong with a body view's showing of the template, given the
// script's answer, the view's width and body height in points, the scale
// the page is drawn at and the width it is to be laid out at (the web
// view's pageLayoutWidth); "" when nothing is: the page is laid out for the
// view, the body is as tall as the mail's content (to the marker
// paragraph's margin below it), the mail's content fits the view's width,
// and no engine scroll bar takes the page's edge.
inline std::string templateLayoutFault(const MailTemplate& mail, const std::string& answer, double viewWidth,
                                       double bodyHeight, double pageZoom, double layoutWidth) {
    double end = 0, right = 0, scrollBar = 0, laidOutIn = 0;
    if (std::sscanf(answer.c_str(), "%lf %lf %lf %lf", &end, &right, &scrollBar, &laidOutIn) != 4 || end <= 0)
        return "the page has no end yet (" + answer + ")";
    if (std::abs(laidOutIn - layoutWidth) > 1.5)
        return "the page is laid out " + std::to_string(laidOutIn) + " px wide, not yet at " +
               std::to_string(layoutWidth);
    end += mail.trailing;
    const double body = bodyHeight / pageZoom;
    if (body < end - 1 || body > end + 24)
        return "a body of " + std::to_string(body) + " px for content that ends at " + std::to_string(end);
    if (right * pageZoom > viewWidth + 0.5)
        return "the mail's content ends " + std::to_string(right * pageZoom) +
               " pt from the left of a view " + std::to_string(viewWidth) + " pt wide";
    if (scrollBar != 0) return "an engine scroll bar " + std::to_string(scrollBar) + " px wide";
    return "";
}

}  // namespace pellam::test
