// Members of archives, named by the archive's name, '#' and the member's
// name: TAR, gzip-compressed TAR, ZIP, LHA and MIME mail files, listed once
// per run and opened as streams of kind 17; and the expansion of archive
// and folder names in the play list.
#pragma once

#include <cstdint>

struct UrlStream;

enum ArchiveType {
    ARCHIVE_NONE = -1,
    ARCHIVE_TAR = 0,
    ARCHIVE_TGZ = 1,
    ARCHIVE_ZIP = 2,
    ARCHIVE_LHA = 3,
    ARCHIVE_DIR = 4,
    ARCHIVE_MIME = 5,
};

// How a member is packed.
enum ArchiveMethod {
    AM_ENCRYPTED = -2,  // ZIP member behind a password: cannot be opened
    AM_TOKENIZED = -1,  // ZIP tokenizing: cannot be opened
    AM_STORED = 0,
    AM_DEFLATE = 4,
    AM_SHRUNK = 5,
    AM_REDUCED1 = 6,
    AM_REDUCED4 = 9,
    AM_IMPLODE_8K3 = 11,  // implode: 8 KB window with 3 trees ...
    AM_IMPLODE_4K3 = 12,
    AM_IMPLODE_8K2 = 13,
    AM_IMPLODE_4K2 = 14,  // ... to 4 KB with 2
    AM_LH0 = 16,          // "-lh0-" .. "-lh7-" and the LArc methods, in the order of kLhaMethodIds
    AM_LH1 = 17,
    AM_LH5 = 21,
    AM_LZS = 22,
    AM_LZ5 = 23,
    AM_LZ4 = 24,
    AM_LHD = 25,
    AM_LH6 = 26,
    AM_LH7 = 27,
};

struct ArchiveMember {
    ArchiveMember *next;
    char *name;
    int method;
    int32_t compressedSize;
    int32_t originalSize;  // -1: unknown
    int32_t offset;        // in the archive file, or in `data`
    unsigned char *data;   // null: the data is in the archive file at `offset`
};

// The archive type a name says (the part before its last '#', or the whole
// name), or ARCHIVE_NONE.
int archiveTypeOf(const char *name);
// The members of an archive, listed on first use and kept until
// freeArchiveCache. Null when the archive cannot be opened (reported as
// "%s: Can't open") or holds no members.
const ArchiveMember *archiveMembers(const char *archiveName);
// The member as a stream of kind 17, or null when the name has no '#', the
// archive cannot be listed or holds no such member (letter case ignored).
UrlStream *openArchiveMember(const char *name);
// Replaces archive names, archive names with '#' and a pattern, and folders
// by the names of their members (a list like the play list's: pointers and
// texts in one block, freeStringArray(list)); null with *count 0 when nothing is
// left or adding a name failed.
char **expandArchiveMembers(int *count, char **names);
// Frees every cached member list and its data.
void freeArchiveCache();
// '*' any run, '?' one character, "[...]" a set ('!' first negates, a-b
// ranges), '\\' escapes, "\\x" and two hex digits a byte; letter case ignored.
bool wildcardMatch(const char *name, const char *pattern);

// Registers the URL module that opens "archive#member" names (asked before
// the file and directory modules).
void urlRegisterArchiveModule();
