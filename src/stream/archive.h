// Members of archives, named by the archive's name, '#' and the member's name.
#pragma once

struct UrlStream;

// The member as a stream of kind 17, or null when the name has no '#', the
// archive cannot be listed or holds no such member.
UrlStream *openArchiveMember(const char *name);
