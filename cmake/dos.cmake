# ZNPATCH.COM, built later; nothing here yet.
