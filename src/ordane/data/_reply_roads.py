"""Replies that call_api shaped on its native road in this process.

Private. Both roads give the same frame, so this count is the one sign of the
road a reply took: tests read it to know that the native road was used."""

native = 0
