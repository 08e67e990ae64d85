// The stage log's report as one self-contained HTML page: the board the log came from, a
// timeline per passing drawn in inline SVG (no scripts, no external files), the passing's
// verdict, the text report's table and the memory dump.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/shown_text.h"
#include "toolkit/stagelog/stage_log.h"
#include "toolkit/stagelog/text_format.h"

namespace trevlo::toolkit::stagelog {

namespace {

// The timeline's geometry, in SVG user units. A stage's row holds its bar; a patch's row its
// bar with the events' marks on it in its upper band, and the events' labels in its lower
// band, so that no label lies over a bar. The names of the rows stand left of the plot.
constexpr int kLabelWidth = 110;
constexpr int kPlotWidth = 820;
constexpr int kRightMargin = 70;
constexpr int kWidth = kLabelWidth + kPlotWidth + kRightMargin;
constexpr int kAxisHeight = 34;
constexpr int kStageRow = 26;
constexpr int kPatchRow = 32;
constexpr int kPatchBarTop = 3;
constexpr int kPatchBarHeight = 12;
constexpr int kEventLabelBaseline = 28;  // 11-pixel text: its box lies 17 to 31 below the row's top
// The widest a character of an event label (11-pixel sans-serif) is drawn, with room to
// spare, and the least space between two labels: labels are laid out by these, so they stay
// apart in any font the browser picks.
constexpr double kEventCharWidth = 8.0;
constexpr double kEventLabelGap = 6.0;

// Replaces character by character in one pass, so an ampersand it writes is not escaped again.
// Bytes outside the four cases go through unchanged, which keeps multi-byte UTF-8 text whole.
// Apostrophes are not replaced, so the result fits element text and double-quoted attributes, not
// single-quoted ones.
std::string Escaped(std::string_view text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '&':
        out += "&amp;";
        break;
      case '<':
        out += "&lt;";
        break;
      case '>':
        out += "&gt;";
        break;
      case '"':
        out += "&quot;";
        break;
      default:
        out += c;
    }
  }
  return out;
}

// The CSS class of a result (0-4), which picks its colour.
const char* ResultClass(int result) {
  // Indexed by the kResult values, so the order must follow them, and each name must match the
  // selectors in kStyle.
  static const char* const classes[] = {"none", "running", "pass", "fail", "pending"};
  // The log stores a result in 4 bits, so 5 to 15 can be read back too; the range check keeps
  // those off the end of the array.
  return result >= 0 && result <= 4 ? classes[result] : "unknown";
}

// The verdict shown for a passing, from its result.
const char* VerdictText(int result) {
  switch (result) {
    case StageLog::kResultPass:
      return "PASS";
    case StageLog::kResultFail:
      return "FAIL";
    case StageLog::kResultRunning:
      return "running";
    default:
      return "no verdict";
  }
}

// The span of the times a passing holds; an open item (no exit time) reaches its end.
struct TimeSpan {
  // 0 in `first` means that no time has been added yet. Add never stores a time of 0 or less, so
  // the mark cannot be confused with a real time.
  std::int32_t first = 0;
  std::int32_t last = 0;

  void Add(std::int32_t time) {
    if (time <= 0)
      return;
    // The first accepted time must replace the 0 outright, since a plain minimum would stay at 0.
    // Adding 0, 300, 100 gives first 300, then 100, with last 300.
    first = first == 0 ? time : std::min(first, time);
    last = std::max(last, time);
  }
  bool empty() const { return first == 0; }
  // The x coordinate of a time.
  double X(std::int32_t time) const {
    // A span of a single time would divide by zero; with a width of 1 that time lands on the left
    // edge, x = 110. Otherwise the position is proportional: for a span of 100 to 300, time 150
    // gives 110 + 820 * 0.25 = 315.
    const double width = last > first ? static_cast<double>(last - first) : 1.0;
    return kLabelWidth + kPlotWidth * (static_cast<double>(time - first) / width);
  }
};

// Takes in the times of all three levels, so an event or patch time outside its stage's own times
// still falls on the axis. Exit times of 0 from open items are dropped by Add.
TimeSpan SpanOf(const PassingView& passing) {
  TimeSpan span;
  for (const StageView& stage : passing.stages) {
    span.Add(stage.enterTime);
    span.Add(stage.exitTime);
    for (const PatchView& patch : stage.patches) {
      span.Add(patch.enterTime);
      span.Add(patch.exitTime);
      for (const EventView& event : patch.events)
        span.Add(event.time);
    }
  }
  return span;
}

// One bar from `enter` to `exit` (the span's end while there is no exit time); nothing for an
// item that was never entered.
void AppendBar(std::string& svg, const TimeSpan& span, const char* kind, int result,
               std::int32_t enter, std::int32_t exit, int y, int height, const std::string& title) {
  if (enter <= 0 || span.empty())
    return;
  const double x0 = span.X(enter);
  const double x1 = span.X(exit > 0 ? exit : span.last);
  // The width is at least 3 units, so an item that began and ended at the same time stays visible;
  // the minimum also replaces the negative width of an exit before its enter. The "open" class
  // gives an unfinished item a dashed outline.
  AppendFormat(svg,
               "<rect class=\"%s-bar %s%s\" x=\"%.1f\" y=\"%d\" width=\"%.1f\" height=\"%d\">"
               "<title>%s</title></rect>\n",
               kind, ResultClass(result), exit > 0 ? "" : " open", x0, y, std::max(x1 - x0, 3.0),
               height, Escaped(title).c_str());
}

// The events of one patch's row whose marks lie so close that their labels would meet,
// shown by one label: the first one's code and how many more ("16 +2"), the mark of each
// still there with its own title, the label's title naming them all.
struct EventLabel {
  double left = 0;
  std::vector<const EventView*> events;

  std::string Text() const {
    std::string text = std::to_string(events.front()->code);
    if (events.size() > 1)
      text += " +" + std::to_string(events.size() - 1);
    return text;
  }
  double Right() const { return left + kEventCharWidth * static_cast<double>(Text().size()); }
};

// Where the label of the mark at `x` begins: below the mark, right of the rows' names. The
// widest label ("-32768 +3") begun below the plot's last time still ends inside the picture.
double LabelLeft(double x) {
  return std::max(x - 4.0, static_cast<double>(kLabelWidth));
}

// The labels of a patch's events, left to right, none meeting the one before.
std::vector<EventLabel> EventLabels(const TimeSpan& span, const PatchView& patch) {
  std::vector<const EventView*> shown;
  for (const EventView& event : patch.events) {
    if (event.time > 0)
      shown.push_back(&event);
  }
  std::stable_sort(shown.begin(), shown.end(),
                   [](const EventView* a, const EventView* b) { return a->time < b->time; });
  std::vector<EventLabel> labels;
  for (const EventView* event : shown) {
    const double x = span.X(event->time);
    EventLabel label{LabelLeft(x), {event}};
    if (!labels.empty() && label.left < labels.back().Right() + kEventLabelGap) {
      labels.back().events.push_back(event);
    } else {
      labels.push_back(std::move(label));
    }
  }
  return labels;
}

std::string EventTitle(platform::Clock& clock, const EventView& event) {
  return "Event#" + std::to_string(event.code) + " at " + LocalTimeText(clock, event.time);
}

void AppendEvents(std::string& svg, platform::Clock& clock, const TimeSpan& span,
                  const PatchView& patch, int y) {
  if (span.empty())
    return;
  for (const EventView& event : patch.events) {
    if (event.time <= 0)
      continue;
    AppendFormat(svg,
                 "<g class=\"event-mark\"><path d=\"M %.1f %d l 6 6 l -6 6 l -6 -6 z\"/>"
                 "<title>%s</title></g>\n",
                 span.X(event.time), y + kPatchBarTop, EventTitle(clock, event).c_str());
  }
  for (const EventLabel& label : EventLabels(span, patch)) {
    std::string title;
    for (const EventView* event : label.events) {
      if (!title.empty())
        title += '\n';
      title += EventTitle(clock, *event);
    }
    AppendFormat(svg,
                 "<text class=\"event-label\" x=\"%.1f\" y=\"%d\">%s<title>%s</title></text>\n",
                 label.left, y + kEventLabelBaseline, label.Text().c_str(), title.c_str());
  }
}

std::string Timeline(platform::Clock& clock, const PassingView& passing) {
  const TimeSpan span = SpanOf(passing);
  int rows = 0;
  for (const StageView& stage : passing.stages)
    rows += kStageRow + kPatchRow * static_cast<int>(stage.patches.size());
  const int height = kAxisHeight + rows + 8;
  std::string svg;
  AppendFormat(svg,
               "<svg class=\"timeline\" xmlns=\"http://www.w3.org/2000/svg\" width=\"%d\" "
               "height=\"%d\" viewBox=\"0 0 %d %d\" role=\"img\">\n",
               kWidth, height, kWidth, height);
  // The time axis: its line and its first and last times (one, when they are the same).
  AppendFormat(svg, "<line class=\"axis\" x1=\"%d\" y1=\"22\" x2=\"%d\" y2=\"22\"/>\n", kLabelWidth,
               kLabelWidth + kPlotWidth);
  if (!span.empty()) {
    AppendFormat(svg, "<text class=\"tick\" x=\"%d\" y=\"14\">%s</text>\n", kLabelWidth,
                 LocalTimeText(clock, span.first).c_str());
    if (span.last != span.first)
      AppendFormat(svg, "<text class=\"tick end\" x=\"%d\" y=\"14\">%s</text>\n",
                   kLabelWidth + kPlotWidth, LocalTimeText(clock, span.last).c_str());
  }
  int y = kAxisHeight;
  for (const StageView& stage : passing.stages) {
    AppendFormat(svg, "<text class=\"label\" x=\"4\" y=\"%d\">Stage %02d</text>\n", y + 17,
                 stage.number);
    std::string title = "Stage " + std::to_string(stage.number) + ": " + ResultText(stage.result) +
                        ", " + LocalTimeText(clock, stage.enterTime) + " - " +
                        LocalTimeText(clock, stage.exitTime);
    AppendBar(svg, span, "stage", stage.result, stage.enterTime, stage.exitTime, y + 3,
              kStageRow - 6, title);
    y += kStageRow;
    for (const PatchView& patch : stage.patches) {
      AppendFormat(svg, "<text class=\"label patch\" x=\"18\" y=\"%d\">Patch %02d</text>\n", y + 14,
                   patch.number);
      title = "Patch " + std::to_string(patch.number) + ": " +
              LocalTimeText(clock, patch.enterTime) + " - " + LocalTimeText(clock, patch.exitTime);
      AppendBar(svg, span, "patch", stage.result, patch.enterTime, patch.exitTime, y + kPatchBarTop,
                kPatchBarHeight, title);
      AppendEvents(svg, clock, span, patch, y);
      y += kPatchRow;
    }
  }
  svg += "</svg>\n";
  return svg;
}

// The text report's table of one passing, row for row.
std::string Table(platform::Clock& clock, const PassingView& passing) {
  std::string html =
      "<table>\n<tr><th>Stage#</th><th>Patch#</th><th>EnterTime/*EventTime</th>"
      "<th>ExitTime</th><th>Result/Event#</th></tr>\n";
  for (const StageView& stage : passing.stages) {
    AppendFormat(html,
                 "<tr class=\"stage\"><td>%02d</td><td></td><td>%s</td><td>%s</td>"
                 "<td class=\"%s\">%s</td></tr>\n",
                 stage.number, LocalTimeText(clock, stage.enterTime).c_str(),
                 LocalTimeText(clock, stage.exitTime).c_str(), ResultClass(stage.result),
                 ResultText(stage.result));
    for (const PatchView& patch : stage.patches) {
      AppendFormat(html, "<tr><td></td><td>%02d</td><td>%s</td><td>%s</td><td></td></tr>\n",
                   patch.number, LocalTimeText(clock, patch.enterTime).c_str(),
                   LocalTimeText(clock, patch.exitTime).c_str());
      // An event has one time and no result, so its time goes in the enter column, marked with an
      // asterisk, and its code in the result column.
      for (const EventView& event : patch.events)
        AppendFormat(html, "<tr><td></td><td></td><td>*%s</td><td></td><td>Event#%d</td></tr>\n",
                     LocalTimeText(clock, event.time).c_str(), event.code);
    }
  }
  html += "</table>\n";
  return html;
}

constexpr const char* kStyle =
    "body{font-family:sans-serif;margin:24px;color:#1d2330;background:#fff}"
    "h1{font-size:22px}h2{font-size:18px;margin-top:28px}"
    ".verdict{font-weight:bold;padding:2px 8px;border-radius:4px;color:#fff}"
    ".verdict.pass{background:#2e8540}.verdict.fail{background:#c62828}"
    ".verdict.running,.verdict.none,.verdict.pending,.verdict.unknown{background:#6b7280}"
    "svg.timeline{display:block;margin:12px 0;background:#f7f8fa;border:1px solid #d8dce3}"
    ".axis{stroke:#555;stroke-width:1}.tick{font-size:11px;fill:#444}"
    ".tick.end{text-anchor:end}.label{font-size:12px;fill:#222}.label.patch{fill:#555}"
    "rect.pass{fill:#2e8540}rect.fail{fill:#c62828}rect.running{fill:#e0a800}"
    "rect.pending{fill:#5b7bb5}rect.none,rect.unknown{fill:#9aa0a6}"
    "rect.patch-bar{opacity:.6}rect.open{stroke:#222;stroke-dasharray:3 2}"
    ".event-mark path{fill:#1d2330;stroke:#fff;stroke-width:.8}"
    ".event-label{font-size:11px;fill:#1d2330}"
    ".board{display:grid;grid-template-columns:max-content auto;gap:2px 12px;margin:8px 0 16px}"
    ".board dt{font-weight:bold}.board dd{margin:0;font-family:monospace}"
    "table{border-collapse:collapse;font-family:monospace;font-size:13px}"
    "td,th{border:1px solid #d8dce3;padding:2px 8px;text-align:left}"
    "td.pass{color:#2e8540}td.fail{color:#c62828}pre{font-size:12px}";

// The board the log came from, as the stage check's console header names it.
std::string BoardSection(const LogSource& source) {
  // Outside text (a record's model name, a file name): its odd bytes as \xHH, then HTML's
  // own characters escaped.
  const auto shown = [](const std::string& text) { return Escaped(base::Escaped(text)); };
  std::string html = "<dl class=\"board\">";
  if (source.file.empty()) {
    AppendFormat(html, "<dt>Model</dt><dd>%s</dd><dt>BIOS Version</dt><dd>%s</dd>",
                 shown(source.modelName).c_str(), shown(source.versionText).c_str());
    AppendFormat(html, "<dt>BIOS Date</dt><dd>%s</dd>", shown(source.dateText).c_str());
  } else {
    AppendFormat(html,
                 "<dt>Log file</dt><dd>%s</dd><dt>Board</dt><dd>not known: a saved log does "
                 "not record the board it came from</dd>",
                 shown(source.file).c_str());
  }
  html += "</dl>\n";
  return html;
}

}  // namespace

std::string StageLog::HtmlReportText(const LogSource& source) const {
  std::string html =
      "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
      "<title>Varnholt Report</title>\n<style>";
  html += kStyle;
  html += "</style>\n</head>\n<body>\n<h1>Varnholt Report</h1>\n";
  html += BoardSection(source);
  AppendFormat(html, "<p class=\"written\">%s</p>\n",
               LocalTimeText(clock.LocalTime(clock.Now())).c_str());
  if (buffer.empty()) {
    html += "<p>Record ... Initialize Fail!</p>\n</body>\n</html>\n";
    return html;
  }
  const std::vector<PassingView> passings = Passings();
  if (passings.empty())
    html += "<p>Record ... Empty</p>\n";
  for (const PassingView& passing : passings) {
    AppendFormat(html,
                 "<section class=\"passing\">\n<h2>Passing#%02d <span class=\"verdict %s\">%s"
                 "</span></h2>\n<p>%zu of %d expected stages ran.</p>\n",
                 passing.number, ResultClass(passing.result), VerdictText(passing.result),
                 passing.stages.size(), passing.expectedStages);
    html += Timeline(clock, passing);
    html += Table(clock, passing);
    html += "</section>\n";
  }
  std::string dump;
  AppendDump(dump);
  html += "<pre class=\"dump\">" + Escaped(dump) + "</pre>\n</body>\n</html>\n";
  return html;
}

}  // namespace trevlo::toolkit::stagelog
