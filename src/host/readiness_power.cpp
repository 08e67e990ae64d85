/*
 * Judges from the supplies in sysfs whether the machine has power enough to flash.
 * CheckPowerSupply lists the supply folders, sums up adapters and batteries in one pass through
 * Attribute, and then takes the first case that holds: no battery, running on battery, charge too
 * low, or fine. A low battery is therefore refused even with the adapter online.
 */
#include "host/readiness_power.h"

#include <algorithm>
#include <charconv>
#include <filesystem>
#include <system_error>
#include <vector>

namespace trevlo::host {

namespace {

constexpr std::size_t kAttributeLimit = 256;
// Supplies looked at, at most: a folder of the kernel's holds a handful.
constexpr std::size_t kMaxSupplies = 64;

std::string Attribute(ProbeContext& context, const std::string& supply, const char* name) {
  std::string text;
  // A missing attribute reads as empty text, which equals none of the values it is compared with.
  if (context.system.ReadFile(supply + "/" + name, text, kAttributeLimit) != 0)
    return "";
  while (!text.empty() && (text.back() == '\n' || text.back() == ' '))
    text.pop_back();
  return text;
}

}  // namespace

PowerCheck CheckPowerSupply(ProbeContext& context) {
  namespace fs = std::filesystem;
  std::vector<std::string> supplies;
  std::error_code error;
  for (fs::directory_iterator entry(context.Path("/sys/class/power_supply"), error), end;
       !error && entry != end && supplies.size() < kMaxSupplies; entry.increment(error)) {
    supplies.push_back(entry->path().string());
  }
  std::sort(supplies.begin(), supplies.end());

  bool mainsListed = false;
  bool mainsOnline = false;
  bool discharging = false;
  int batteries = 0;
  // Starts above any real percentage. If it is still 101 at the end, no battery told its charge:
  // the limit test passes and the text leaves the figure out.
  int lowest = 101;
  std::string lowestName;
  for (const std::string& supply : supplies) {
    const std::string type = Attribute(context, supply, "type");
    if (type == "Mains" || type == "USB" || type == "UPS") {
      mainsListed = true;
      mainsOnline = mainsOnline || Attribute(context, supply, "online") == "1";
    } else if (type == "Battery" && Attribute(context, supply, "scope") != "Device") {
      // Only an explicit 0 skips the battery; without the attribute it counts as present.
      if (Attribute(context, supply, "present") == "0")
        continue;
      ++batteries;
      discharging = discharging || Attribute(context, supply, "status") == "Discharging";
      const std::string capacity = Attribute(context, supply, "capacity");
      int percent = 0;
      const auto [end, parsed] =
          std::from_chars(capacity.data(), capacity.data() + capacity.size(), percent);
      // The whole text must be a number, so "85" counts and "85%" does not. With batteries at 60
      // and 40, the 40 and its name are kept; a later one at 40 does not replace them.
      if (parsed == std::errc() && end == capacity.data() + capacity.size() && percent < lowest) {
        lowest = percent;
        lowestName = fs::path(supply).filename().string();
      }
    }
  }

  PowerCheck check;
  if (batteries == 0) {
    check.text = mainsOnline ? "AC online, no battery" : "no battery";
    return check;
  }
  // Without an adapter the kernel knows of, the battery's own state tells.
  const bool onBattery = mainsListed ? !mainsOnline : discharging;
  if (onBattery) {
    check.refused = true;
    check.text =
        "the machine runs on battery with no AC adapter online, and a flash cut short by a "
        "power loss can leave the board unable to start; plug in the AC adapter, or give "
        "trevlo --on-battery to run anyway";
    return check;
  }
  if (lowest < PowerCheck::kLowestCapacity) {
    check.refused = true;
    check.text = "the battery " + lowestName + " is at " + std::to_string(lowest) + " %, below " +
                 std::to_string(PowerCheck::kLowestCapacity) +
                 " %, and a flash cut short by a power loss can leave the board unable to "
                 "start; charge it to " +
                 std::to_string(PowerCheck::kLowestCapacity) +
                 " % or more, or give trevlo --on-battery to run anyway";
    return check;
  }
  check.text = mainsListed ? "AC online" : "the battery is not discharging";
  if (lowest <= 100)
    check.text += ", battery at " + std::to_string(lowest) + " %";
  return check;
}

}  // namespace trevlo::host
