// Sealed pages: the SQLite file layer under every index database. Each page of the main
// database file carries in its last 8 bytes (the page's reserved bytes, which SQLite leaves to
// the file layer) a 64-bit seal of the rest of the page and its page number. A read of a whole
// page whose seal does not match — a flipped bit, a zeroed page, a page cut short, a page from
// another place — fails with SQLITE_IOERR_DATA, so damage is found at the first read of the
// page, not by a query answering from it.
//
// A file is sealed from its creation: a connection that may write asks SQLite for 8 reserved
// bytes before it touches the file, which takes effect only on an empty file. A file whose
// header reserves anything else (made without seals) is refused as damaged when opened through
// this layer, so such a file is rebuilt like any damaged index.
//
// Pages are sealed as they reach the main file (a write of a whole page); pages waiting in the
// write-ahead log are not (SQLite's own frame checksums cover them there) and are checked when
// the checkpoint has copied them into the file. Memory mapping is not offered, so every page is
// read, and checked, through xRead.
//
// Threading: the layer holds no shared state besides its registration (done once); each open
// file keeps its own page size and seal flag.
#pragma once

namespace tarnwick::library::sqlite {

// Registers the layer once (not as the default) and answers its name for sqlite3_open_v2.
const char* sealedPagesVfsName();

// Reserved bytes a sealed file keeps at the end of each page.
inline constexpr int kPageSealBytes = 8;

}  // namespace tarnwick::library::sqlite
