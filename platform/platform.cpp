namespace Orvel { void platformPlaceholder() {} }
