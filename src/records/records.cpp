// Readers and writers of the records live beside their headers; this unit keeps the library non-empty.
namespace quill::records {}
