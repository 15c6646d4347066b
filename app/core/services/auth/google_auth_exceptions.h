// How a Google sign-in attempt ends when it does not end with an ID token.
#pragma once

#include "core/utils/errors.h"

namespace tavrin {

// The user declined in the browser; carries nothing and is not reported to the user.
TAVRIN_ERROR(GoogleAuthCanceledException, AppError)

// Any other way the browser flow fails: not configured, no browser, a bad callback, a failed code
// exchange. The message is for the developer log; the user sees a generic notice.
TAVRIN_ERROR(GoogleAuthException, AppError)

}  // namespace tavrin
