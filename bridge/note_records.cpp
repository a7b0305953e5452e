#include "bridge/note_records.h"

namespace bridge {

void WriteNote(StyledText& out, const Kesto::FileObject& note) { out.Value(note.to_json()); }

void WriteNotebook(StyledText& out, const Kesto::NoteBookObject& book) {
    out.Value(book.to_json());
}

void WriteNotes(StyledText& out, const std::vector<Kesto::FileObject>& notes) {
    out.BeginArray();
    for (const Kesto::FileObject& note : notes) WriteNote(out, note);
    out.EndArray();
}

void WriteNotebooks(StyledText& out, const std::vector<Kesto::NoteBookObject>& books) {
    out.BeginArray();
    for (const Kesto::NoteBookObject& book : books) WriteNotebook(out, book);
    out.EndArray();
}

}  // namespace bridge
