#pragma once
// Notes, notebooks and attachments written into a reply, in the styled writer's format of their to_json().
//
//   ReplyBuilder().DataWith([&](StyledText& out) { WriteNotes(out, notes); }).Ec(0).Finish();

#include <vector>

#include "bridge/styled_text.h"
#include "storage/record_note.h"

namespace bridge {

void WriteNote(StyledText& out, const Kesto::FileObject& note);
void WriteNotebook(StyledText& out, const Kesto::NoteBookObject& book);
// Arrays of records; an empty list is written as [].
void WriteNotes(StyledText& out, const std::vector<Kesto::FileObject>& notes);
void WriteNotebooks(StyledText& out, const std::vector<Kesto::NoteBookObject>& books);
// Attachment records, in the styled writer's format of XResource::ResourceObject::to_json().
void WriteResource(StyledText& out, const XResource::ResourceObject& resource);
void WriteResources(StyledText& out, const std::vector<XResource::ResourceObject>& resources);

}  // namespace bridge
