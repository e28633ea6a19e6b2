// The source of the precompiled headers' owners (cmake/BrimfoldPch.cmake); nothing else is in it.
