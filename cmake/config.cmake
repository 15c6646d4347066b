# Settings of the build that the app compiles in. The dev preset points them at the devserver.
set(TAVRIN_BACKEND_BASE_URL "https://api.tavrinvpn.com/backend" CACHE STRING "Backend base URL")
set(TAVRIN_IP_SERVICE_URL "https://wtfismyip.com/json" CACHE STRING "Public IP information service")
# Google's OAuth 2.0 hosts; the authorization path "/o/oauth2/v2/auth" and the token path "/token"
# are appended to them.
set(TAVRIN_GOOGLE_AUTH_BASE_URL "https://accounts.google.com" CACHE STRING
    "Google OAuth authorization host")
set(TAVRIN_GOOGLE_TOKEN_BASE_URL "https://oauth2.googleapis.com" CACHE STRING
    "Google OAuth token host")
set(TAVRIN_INVITE_LINK_BASE_URL "https://tavrinvpn.com/invite" CACHE STRING
    "Referral site base URL that invite links start with")
# The store listing the forced-update screen opens: <base>?id=<identifier>.
set(TAVRIN_STORE_LISTING_BASE_URL "https://tavrinvpn.com/download" CACHE STRING
    "Store listing base URL")
set(TAVRIN_STORE_ID "com.tavrin.vpn" CACHE STRING "The application's identifier in the store listing")
set(TAVRIN_SUPPORT_EMAIL "support@tavrinvpn.com" CACHE STRING "Support e-mail address")
# The web page the account view's banner opens.
set(TAVRIN_PROMO_URL "https://tavrinvpn.com" CACHE STRING "Promotional link of the account banner")
# Shown after the project version as "v1.0.0 (<build number>)"; a release build sets it with
# -DTAVRIN_BUILD_NUMBER=<n> when it is configured.
set(TAVRIN_BUILD_NUMBER "1" CACHE STRING "Build number of this build")
# The desktop OAuth client; written to the app's environment file, never read from the command line.
set(TAVRIN_GOOGLE_WINDOWS_CLIENT_ID "" CACHE STRING "Google desktop OAuth client id")
set(TAVRIN_GOOGLE_WINDOWS_CLIENT_SECRET "" CACHE STRING "Google desktop OAuth client secret")
# An administrator's settings file read after the bundled environment file, at this absolute path
# (the Debian package: /etc/tavrin-vpn/environment, set by scripts/package). Empty: none.
set(TAVRIN_SYSTEM_ENVIRONMENT_FILE "" CACHE STRING
    "Administrator's settings file laid over the bundled environment file")

# The settings reach the code through one generated header, tavrin/build_config.h.
configure_file("${CMAKE_CURRENT_LIST_DIR}/build_config.h.in"
               "${CMAKE_BINARY_DIR}/generated/tavrin/build_config.h" @ONLY)
include_directories("${CMAKE_BINARY_DIR}/generated")
