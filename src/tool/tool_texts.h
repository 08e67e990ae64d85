#pragma once

#include <string_view>

// The tool's own texts: the banner, the usage text and the one line each end of the run
// prints. Console texts carry their "\n\r" where they are written.
namespace trevlo::tool::texts {

inline constexpr const char* kBannerFormat = "Trevlo %s - ";
inline constexpr const char* kVersion = "v1.0.10";
inline constexpr std::string_view kRightsNotice = "Copyright (C) 2026 Trevlo. All rights reserved.";

// Console.
inline constexpr std::string_view kNotThisPlatform = "This utility is not for this platform!";
inline constexpr std::string_view kHardwareSetUpFailed =
    "Hardware set-up failed: physical memory cannot be reached (A20 gate or flat mode)!";
// "Varible" is this system's own spelling in both texts below, kept on purpose.
inline constexpr std::string_view kSetVariableFailed = "Set Varible Fail !!\n\r";
inline constexpr std::string_view kSetVariableDone = "Set Varible Successfully !!\n\r";

// Standard output.
inline constexpr std::string_view kUsage[] = {
    "\nUsage: <Application Name>",
    "Usage: <Application Name> </C>",
    "Option :  /C    - For BIOS QT Aging",
};
// "Could't" is this system's own spelling, kept on purpose.
inline constexpr std::string_view kNoPath = "Could't get correct path!!";
inline constexpr std::string_view kOtherModel = "The BIOS file does not support this model!!";
inline constexpr std::string_view kVersionTooOld =
    "The version of BIOS does not support this function!!";
inline constexpr std::string_view kFindingOffset = "Program is finding Offset...";
// "sturct" is this system's own spelling, kept on purpose.
inline constexpr std::string_view kNoPlaceOffset = "Could not find Place_Offset sturct !!";
inline constexpr std::string_view kPlaceOffsetCutShort =
    "The Place_Offset struct is cut off by the end of the file!!";
inline constexpr std::string_view kBadBaseName =
    "The BaseName in the Place_Offset struct is not a DOS file name!!";
inline constexpr std::string_view kCopying = "Program is copying file, please wait...";
inline constexpr std::string_view kRequestPathTooLong =
    "The program path is too long for the flash request!!";

// Standard output: a dry run's lines in place of the writes begin with this.
inline constexpr std::string_view kDryRunPrefix = "Dry run: ";

// Standard output: why the copy to the drive's root failed. Nothing of it is left behind,
// and the file that was at its place is there still or, at worst, under the name given.
inline constexpr std::string_view kCopyNoBuffer = "Copy failed: no memory for the copy buffer!!";
inline constexpr std::string_view kCopyCannotCreate =
    "Copy failed: cannot create a file in the root directory!!";
inline constexpr std::string_view kCopyCannotRead = "Copy failed: cannot read the program file!!";
inline constexpr std::string_view kCopyCannotWrite =
    "Copy failed: cannot write the copy (is the disk full?)!!";
inline constexpr std::string_view kCopyCannotPlace =
    "Copy failed: cannot put the copy in place in the root directory!!";
inline constexpr std::string_view kCopyNoFreeName =
    "Copy failed: cannot create a file in the root directory: \\TRVL0000.$$$ to \\TRVL0099.$$$ "
    "are all taken by files that are not partial copies of this program!!";
inline constexpr std::string_view kCopyNoOldName =
    "Copy failed: cannot put the copy in place: \\TRVL0000.OLD to \\TRVL0099.OLD are all taken, "
    "so the file at its place cannot step aside!!";
// "Copy failed: \TREVLO.EXE is a folder or something else that is not a file!!"
inline constexpr std::string_view kCopyNotAFileBefore = "Copy failed: ";
inline constexpr std::string_view kCopyNotAFileAfter =
    " is a folder or something else that is not a file!!";
// "Copy failed: the drive has 1000 bytes free, the copy needs 5612345!!"
inline constexpr std::string_view kCopyNoSpaceBefore = "Copy failed: the drive has ";
inline constexpr std::string_view kCopyNoSpaceBetween = " bytes free, the copy needs ";
inline constexpr std::string_view kCopyNoSpaceAfter = "!!";
inline constexpr std::string_view kCopyNotDurable =
    "Copy failed: the copy is in place, but the drive could not put it safely on the disk!!";
// On standard output before the copy: a partial copy an earlier run left, which this run
// removes ("Removed \TRVL0000.$$$, a partial copy an earlier run left").
inline constexpr std::string_view kLeftoverRemovedBefore = "Removed ";
inline constexpr std::string_view kLeftoverRemovedAfter = ", a partial copy an earlier run left";
// The copy could not be put in place, and the file that stood there could not be given its
// name back: "... \TREVLO.EXE is kept as \TRVL0000.OLD!!".
inline constexpr std::string_view kCopyOldFileKeptBefore =
    "Copy failed: cannot put the copy in place; the file that was ";
inline constexpr std::string_view kCopyOldFileKeptBetween = " is kept as ";
inline constexpr std::string_view kCopyOldFileKeptAfter = "!!";

}  // namespace trevlo::tool::texts
