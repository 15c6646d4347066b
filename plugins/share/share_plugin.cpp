#include "share_plugin.h"

#include "tavrin/plugins/share.h"

namespace tavrin::plugins {
namespace {

bool IsUtf8(const std::string& text) {
  size_t i = 0;
  while (i < text.size()) {
    const auto lead = static_cast<unsigned char>(text[i]);
    if (lead < 0x80) {
      ++i;
      continue;
    }
    size_t length = 0;
    char32_t code = 0;
    char32_t least = 0;
    if ((lead & 0xE0) == 0xC0) {
      length = 2, code = lead & 0x1F, least = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
      length = 3, code = lead & 0x0F, least = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
      length = 4, code = lead & 0x07, least = 0x10000;
    } else {
      return false;
    }
    if (text.size() - i < length) return false;
    for (size_t k = 1; k < length; ++k) {
      const auto next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    if (code < least || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) return false;
    i += length;
  }
  return true;
}

}  // namespace

SharePlugin::SharePlugin(engine::BinaryMessenger* messenger, std::unique_ptr<ShareTarget> target)
    : channel_(messenger, kShareChannelName), target_(std::move(target)) {
  channel_.SetMethodCallHandler(
      [this](const engine::MethodCall& call, std::unique_ptr<engine::MethodResult> result) {
        HandleMethodCall(call, std::move(result));
      });
}

SharePlugin::~SharePlugin() { channel_.SetMethodCallHandler(nullptr); }

void SharePlugin::HandleMethodCall(const engine::MethodCall& call,
                                   std::unique_ptr<engine::MethodResult> result) {
  if (call.method != "shareUri") {
    result->NotImplemented();
    return;
  }
  const engine::EncodableValue* value = call.arguments.Find("uri");
  const std::string* uri = value != nullptr ? value->TryAs<std::string>() : nullptr;
  if (uri == nullptr || uri->empty() || !IsUtf8(*uri) || uri->find('\0') != std::string::npos) {
    result->Error(kShareBadArguments, "The argument \"uri\" must be a non-empty UTF-8 string");
    return;
  }
  if (auto error = target_->ShareUri(*uri)) {
    result->Error(error->code, error->message);
    return;
  }
  result->Success();
}

}  // namespace tavrin::plugins
