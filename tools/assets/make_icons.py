# Regenerates app/assets files from the drawings below; run with python3 (Pillow and rsvg-convert for images).
import os
D = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "assets") + "/icons"
HEAD = '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none" stroke="#1F1F22" stroke-width="1.8" stroke-linecap="round" stroke-linejoin="round">'
icons = {
 "location": '<path d="M12 21s-7-6.2-7-11.5A7 7 0 0 1 19 9.5C19 14.8 12 21 12 21z"/><circle cx="12" cy="9.5" r="2.5"/>',
 "ip": '<circle cx="12" cy="12" r="9"/><path d="M3 12h18"/><path d="M12 3c2.5 2.5 3.8 5.5 3.8 9s-1.3 6.5-3.8 9c-2.5-2.5-3.8-5.5-3.8-9S9.5 5.5 12 3z"/>',
 "provider": '<path d="M2.5 9a14 14 0 0 1 19 0"/><path d="M5.5 12.5a9.5 9.5 0 0 1 13 0"/><path d="M8.5 16a5 5 0 0 1 7 0"/><circle cx="12" cy="19.2" r="0.9" fill="#1F1F22"/>',
 "status": '<path d="M12 3l7.5 3v5.5c0 4.6-3.1 8.3-7.5 9.5-4.4-1.2-7.5-4.9-7.5-9.5V6z"/><path d="M12 8v4.5"/><circle cx="12" cy="15.8" r="0.9" fill="#1F1F22"/>',
 "copy": '<rect x="8.5" y="8.5" width="12" height="12" rx="2.5"/><path d="M15.5 8.5V6a2.5 2.5 0 0 0-2.5-2.5H6A2.5 2.5 0 0 0 3.5 6v7A2.5 2.5 0 0 0 6 15.5h2.5"/>',
 "close": '<path d="M6 6l12 12M18 6L6 18"/>',
 "arrow_back": '<path d="M19 12H5"/><path d="M11 6l-6 6 6 6"/>',
 "arrow_right": '<path d="M9 5l7 7-7 7"/>',
 "check": '<path d="M4.5 12.5l5 5 10-11"/>',
 "check_mark": '<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.8 2.8L16.2 9.5"/>',
 "home": '<path d="M3.5 10.5L12 3.5l8.5 7"/><path d="M5.5 9v10.5a1 1 0 0 0 1 1h4v-6h3v6h4a1 1 0 0 0 1-1V9"/>',
 "share": '<circle cx="18" cy="5.5" r="2.5"/><circle cx="6" cy="12" r="2.5"/><circle cx="18" cy="18.5" r="2.5"/><path d="M8.2 10.8l7.6-4.1M8.2 13.2l7.6 4.1"/>',
 "account": '<circle cx="12" cy="8" r="4"/><path d="M4 20.5c1.2-3.8 4.3-5.5 8-5.5s6.8 1.7 8 5.5"/>',
 "language": '<circle cx="12" cy="12" r="9"/><path d="M3.5 9h17M3.5 15h17"/><path d="M12 3c-2.3 2.6-3.4 5.6-3.4 9s1.1 6.4 3.4 9M12 3c2.3 2.6 3.4 5.6 3.4 9s-1.1 6.4-3.4 9"/>',
 "contact_us": '<rect x="3" y="5" width="18" height="14" rx="2.5"/><path d="M3.8 6.5l8.2 6 8.2-6"/>',
 "logout": '<path d="M14 4.5H7a2 2 0 0 0-2 2v11a2 2 0 0 0 2 2h7"/><path d="M11 12h10M17.5 8.5L21 12l-3.5 3.5"/>',
 "delete": '<path d="M4 6.5h16"/><path d="M9.5 6.5V4.5h5v2"/><path d="M6.5 6.5l1 13a1.5 1.5 0 0 0 1.5 1.5h6a1.5 1.5 0 0 0 1.5-1.5l1-13"/><path d="M10 10.5v6.5M14 10.5v6.5"/>',
 "privacy_policy": '<path d="M12 3l7.5 3v5.5c0 4.6-3.1 8.3-7.5 9.5-4.4-1.2-7.5-4.9-7.5-9.5V6z"/><path d="M8.8 12l2.3 2.3 4.2-4.6"/>',
 "terms_of_use": '<path d="M14 3H7a2 2 0 0 0-2 2v14a2 2 0 0 0 2 2h10a2 2 0 0 0 2-2V8z"/><path d="M14 3v5h5"/><path d="M8.5 12.5h7M8.5 16h7"/>',
 "power": '<path d="M12 3v8.5"/><path d="M6.7 6.5a8 8 0 1 0 10.6 0"/>',
 "refresh": '<path d="M19.5 12a7.5 7.5 0 1 1-2.2-5.3L19.5 9"/><path d="M19.5 4.5V9H15"/>',
 "lightning_thin": '<path d="M13 2.5L5 13.5h6.5L10.5 21.5 19 10h-6.5z" stroke-width="1.2"/>',
 "ping_high": '<path d="M5 19v-3" /><path d="M10 19v-7" stroke="#C9C9CC"/><path d="M15 19v-11" stroke="#C9C9CC"/><path d="M20 19V4.5" stroke="#C9C9CC"/>',
 "ping_normal": '<path d="M5 19v-3"/><path d="M10 19v-7"/><path d="M15 19v-11" stroke="#C9C9CC"/><path d="M20 19V4.5" stroke="#C9C9CC"/>',
 "ping_low": '<path d="M5 19v-3"/><path d="M10 19v-7"/><path d="M15 19v-11"/><path d="M20 19V4.5"/>',
 "snack_error": '<circle cx="12" cy="12" r="9"/><path d="M9 9l6 6M15 9l-6 6"/>',
 "snack_success": '<circle cx="12" cy="12" r="9"/><path d="M8 12.3l2.8 2.8L16.2 9.5"/>',
 "snack_warning": '<path d="M10.3 4.3L2.8 17.5A2 2 0 0 0 4.5 20.5h15a2 2 0 0 0 1.7-3L13.7 4.3a2 2 0 0 0-3.4 0z"/><path d="M12 9.5v4"/><circle cx="12" cy="17" r="0.9" fill="#1F1F22"/>',
}
# Ping: a low latency fills every bar, a high one only the first; the light bars are lost if tinted.
for name, body in icons.items():
    open(os.path.join(D, name + ".svg"), "w").write(HEAD + body + "</svg>\n")
# Multicolour marks are never tinted.
open(os.path.join(D, "vulnerable.svg"), "w").write(
 '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 24 24" fill="none">'
 '<path d="M12 2.8l8 3.2v5.6c0 4.9-3.3 8.8-8 10.1-4.7-1.3-8-5.2-8-10.1V6z" fill="#E25A5A"/>'
 '<path d="M12 7.5v5.2" stroke="#FFFFFF" stroke-width="2" stroke-linecap="round"/>'
 '<circle cx="12" cy="16.3" r="1.2" fill="#FFFFFF"/></svg>\n')
open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "app", "assets") + "/ping_unavailable.svg", "w").write(
 HEAD.replace('stroke="#1F1F22"', 'stroke="#C9C9CC"') +
 '<path d="M5 19v-3M10 19v-7M15 19v-11M20 19V4.5"/><path d="M3.5 4.5l17 15" stroke="#E25A5A"/></svg>\n')
# The standard four-colour "G" mark.
open(os.path.join(D, "google.svg"), "w").write(
 '<svg xmlns="http://www.w3.org/2000/svg" width="24" height="24" viewBox="0 0 48 48">'
 '<path fill="#EA4335" d="M24 9.5c3.54 0 6.71 1.22 9.21 3.6l6.85-6.85C35.9 2.38 30.47 0 24 0 14.62 0 6.51 5.38 2.56 13.22l7.98 6.19C12.43 13.72 17.74 9.5 24 9.5z"/>'
 '<path fill="#4285F4" d="M46.98 24.55c0-1.57-.15-3.09-.38-4.55H24v9.02h12.94c-.58 2.96-2.26 5.48-4.78 7.18l7.73 6c4.51-4.18 7.09-10.36 7.09-17.65z"/>'
 '<path fill="#FBBC05" d="M10.53 28.59c-.48-1.45-.76-2.99-.76-4.59s.27-3.14.76-4.59l-7.98-6.19C.92 16.46 0 20.12 0 24c0 3.88.92 7.54 2.56 10.78l7.97-6.19z"/>'
 '<path fill="#34A853" d="M24 48c6.48 0 11.93-2.13 15.89-5.81l-7.73-6c-2.15 1.45-4.92 2.3-8.16 2.3-6.26 0-11.57-4.22-13.47-9.91l-7.98 6.19C6.51 42.62 14.62 48 24 48z"/></svg>\n')
print(len(os.listdir(D)))
