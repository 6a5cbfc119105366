#pragma once

namespace tavren {

// The identity providers a browser sign-in can go through. A value of its own so the window
// that offers the choice needs nothing of the account layer.
enum class SupabaseOAuthProvider { google, apple };

} // namespace tavren
