// The failures a command answers with, at the bottom of every layer: storage, secrets, mail and the subsystems
// throw them without knowing the command framework. Each carries one whole sentence; what() is the same sentence
// as a C string, which ends early when the sentence quotes input holding U+0000, so every reply uses sentence().
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

namespace quill::commands {

// The base of the sentence-carrying failures below.
class SentenceError : public std::runtime_error {
  public:
    explicit SentenceError(std::string sentence)
        : std::runtime_error(sentence), sentence_(std::make_shared<const std::string>(std::move(sentence))) {}
    explicit SentenceError(const char* sentence) : SentenceError(std::string(sentence)) {}

    // The whole sentence, NUL characters included.
    const std::string& sentence() const noexcept { return *sentence_; }

  private:
    // Shared, so that copying the exception never throws.
    std::shared_ptr<const std::string> sentence_;
};

// A command's failure: one English sentence, shown to the user as it stands.
class UserError : public SentenceError {
  public:
    using SentenceError::SentenceError;
};

// An argument or supplied value that could not be had; the sentence is the surface's whole "invalid args ..." or
// "state not managed ..." text.
class InvalidArguments : public SentenceError {
  public:
    using SentenceError::SentenceError;
};

// A refusal by the argument reader; the sentence is the exact text, which InvalidArguments then quotes.
class ArgumentError : public SentenceError {
  public:
    using SentenceError::SentenceError;
};

} // namespace quill::commands
