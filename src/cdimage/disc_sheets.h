// The descriptor files of CD images, read only for the one thing the
// restore needs: the first data track (data_track.h).
//
//   cue sheet (.cue, and GOG's .ins)  text: FILE, TRACK, INDEX, PREGAP
//   cdrdao TOC (.toc)                 text: TRACK, DATAFILE, FILE, ZERO, START
//   CloneCD (.ccd)                    text: [Entry n] sections; the track file
//                                     is the .img of the same base name
//   Alcohol (.mds)                    binary: sessions, track blocks; the
//                                     track file is the .mdf it names
//   Nero (.nrg)                       binary: chunks behind a footer (NERO or
//                                     NER5), the track in the image itself
//
// Each is hostile input: a sheet is at most kMaxSheetBytes, names at most
// kMaxSheetFiles files, every count and offset is bounded by what holds it,
// and a file it names must be confined to the sheet's folder (ConfinedName).
// A reader that cannot find a data track fails with one phrase in `why`
// ("cue sheet has no data track", "cue sheet names a file outside its
// folder: ../x.bin", ...).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cdimage/byte_source.h"
#include "cdimage/data_track.h"

namespace zn::cdimage {

constexpr size_t kMaxSheetBytes = 64 * 1024;
constexpr size_t kMaxSheetFiles = 100;

// Whether a name that a sheet gives for a file stays in the sheet's folder:
// not empty, not absolute (no leading '/' or '\', no drive "X:"), no ".."
// or "." component, no empty component, no NUL; '\' and '/' both separate.
// On success `parts` holds the components.
bool ConfinedName(const std::string& name, std::vector<std::string>& parts);

// A name of a sheet's file read as Windows-1252 (the code page of a sheet
// written on a western Windows), in UTF-8: what a sheet's name that is no
// UTF-8 may stand for in a folder whose names are.
std::string Windows1252Name(const std::string& name);

// A cue sheet (also .ins): keywords in any case, a UTF-8 byte-order mark,
// CR LF or LF, tabs; FILE "name" BINARY (quoted or not), TRACK nn MODE1/2048,
// MODE1/2352, MODE2/2336, MODE2/2352 (AUDIO and others skipped), INDEX 00
// and 01 (mm:ss:ff from the file's start), PREGAP (not in the file). The
// first data track's INDEX 01 gives its first byte; its end is the next
// track's first index in the same file, else the file's end. Of a sheet of
// several sessions (REM SESSION nn), the first data track of the last
// session that has one, as a drive presents the disc.
bool ReadCueSheet(const ByteSource& sheet, DataTrack& track, std::string& why);

// A cdrdao TOC file: TRACK MODE1 (2048), MODE1_RAW, MODE2_RAW (2352),
// MODE2 (2336), with an optional sub-channel mode (RW, RW_RAW: 96 bytes
// more a sector); DATAFILE "name" [#offset] [length] and FILE "name"
// [#offset] start [length], ZERO, START; comments (//).
bool ReadTocFile(const ByteSource& sheet, DataTrack& track, std::string& why);

// A CloneCD sheet: the first [Entry n] with Point=0x01..0x63 whose Control
// marks data; its PLBA times 2352 is the first byte in `imageName`, which
// the caller gives (the .img of the same base name).
bool ReadCcdSheet(const ByteSource& sheet, const std::string& imageName, DataTrack& track,
                  std::string& why);

// An Alcohol descriptor: "MEDIA DESCRIPTOR", the first session's first
// data track (mode, sector size 2048/2352/2448, start offset in the .mdf),
// and the file it names ("*.mdf" is `mdsBaseName` with .mdf).
bool ReadMdsFile(const ByteSource& sheet, const std::string& mdsBaseName, DataTrack& track,
                 std::string& why);

// A Nero image: the footer (NERO + 32-bit offset, or NER5 + 64-bit offset
// in the last 8 or 12 bytes), then the chunks from that offset (CUES/CUEX,
// DAOI/DAOX, ETNF/ETN2, SINF, END!), each bounded by the file; the first
// data track's index 1 (its pregap stored in front of it, usually 150
// sectors) is its first byte. `track.file` stays empty (the image itself).
bool ReadNrgImage(const ByteSource& image, DataTrack& track, std::string& why);

// Whether the file looks like a Nero image at all (a footer that points
// inside it): so that an .iso or .img that happens to be one is read as one.
bool LooksLikeNrg(const ByteSource& image);

}  // namespace zn::cdimage
