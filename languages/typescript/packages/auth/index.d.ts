// Types of what the native module defines.
