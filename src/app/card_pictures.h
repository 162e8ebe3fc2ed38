// A card as a picture: save_card_image and copy_card_image need the window
// (a snapshot of the web view, a save dialog, the clipboard), so the
// dispatcher checks their arguments and hands the work to a CardPictures,
// which each shell implements; the names and answer texts are made here, so
// that both shells give the same ones.
//
// Threads: called on the main thread; each call answers through `done`
// exactly once, on the main thread, usually later (the snapshot and the
// dialog finish asynchronously).
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "app/commands.h"

namespace chatbloomed::app {

// A picture of a fixed size in pixels, for posting. The page has laid its
// document out at exactly that size in CSS pixels, larger than the window.
struct PictureSize {
  std::int32_t width;
  std::int32_t height;
};

// The largest side a picture may ask for: twice a story's height is plenty.
inline constexpr std::int32_t kMaxPictureSide = 4096;

class CardPictures {
 public:
  using Done = std::function<void(Reply)>;

  virtual ~CardPictures() = default;

  // Takes a picture of the web view's visible area, or with `size` of the
  // whole document at exactly that many pixels, and offers the native save
  // dialog in the Pictures folder, proposing `file_name`; writes the PNG only
  // where the user chose. Answers saved_reply(SaveOutcome::saved), or
  // SaveOutcome::cancelled when the user cancels, or one of the failures below.
  virtual void save_picture(const std::string& file_name, std::optional<PictureSize> size, Done done) = 0;

  // Takes the same picture and puts it on the clipboard as PNG. Answers null
  // or one of the failures below.
  virtual void copy_picture(std::optional<PictureSize> size, Done done) = 0;
};

// "Chatbloomed YEAR – N.png", with an en dash.
std::string card_picture_name(std::int32_t year, std::int32_t card);

enum class SaveOutcome { saved, cancelled };

// {"saved":true}, or {"saved":false} when the user cancelled.
Reply saved_reply(SaveOutcome outcome);

// "Could not take a picture of the card: " and `why`.
Reply picture_failed(std::string_view why);
// "Could not save the picture of the card: " and `why`.
Reply save_failed(std::string_view why);
// "Could not copy the picture of the card: " and `why`.
Reply copy_failed(std::string_view why);

}  // namespace chatbloomed::app
