// Model identification and capabilities.
